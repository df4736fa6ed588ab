// What the SSL library's sources share: the environment and connection objects behind the
// handles, the session cache, the I/O callback BIO and the cipher spec table.
#pragma once

#include <kpzkit/kpzssl.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kpzkit/src/common/ossl.h"

struct kpz_object {
  enum Kind : unsigned { KindEnvironment = 0x4B505A45, KindConnection = 0x4B505A43 };
  Kind kind;
};

namespace kpz::ssl {

// Sessions of earlier connections, each under the peer id it was handed out with and the host it
// was made with; a connection resumes only a session of its own target host. The cache keeps the
// sessions encoded and hands out a fresh object each time: a session object is written to by the
// connection that uses it (a TLS 1.3 ticket, the end of the connection), so connections on other
// threads must never share one.
class SessionCache {
 public:
  void configure(size_t capacity, int timeoutSeconds);
  // A new copy of the session stored under the peer id for the host, or NULL.
  SslSessionPtr find(const std::string &peerId, const std::string &host);
  // Keeps a copy of the session; the oldest entry goes when the cache is full.
  void store(const std::string &peerId, const std::string &host, const SSL_SESSION *session);

 private:
  struct Entry {
    std::string peerId;
    std::string host;
    std::vector<unsigned char> session;  // encoded
    long stored;
    unsigned long lastUse;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
  size_t capacity_ = 0;
  int timeout_ = 0;
  unsigned long clock_ = 0;
};

struct Environment : kpz_object {
  std::atomic<int> references{1};  // the open handle and each connection
  std::atomic<bool> closed{false};
  bool initialised = false;

  std::string keyringFile, keyringLabel, stashFile, v3Specs;
  bool fips = false;
  int cryptoLibrary = KPZ_CRYPTO_DEFAULT;
  int cacheSize;
  int sessionTimeout;
  kpz_iocallback callbacks{};
  bool haveCallbacks = false;

  SslCtxPtr ctx;
  BIO_METHOD *bioMethod = nullptr;
  SessionCache cache;
  bool haveClientCert = false;
  std::vector<std::string> certInfoValues;
  std::vector<kpz_cert_data_elem> certInfo;

  Environment();
  ~Environment();
};

struct Connection : kpz_object {
  enum State { Opened, Connected, Failed };
  Environment *env = nullptr;
  SslPtr ssl;
  State state = Opened;
  int fd = -1;
  bool haveFd = false;
  std::string userData;  // kept with a NUL: the receive callback takes it as a text
  std::string peerId, targetHost, sessionId;
  bool resumed = false;
  bool peerEnded = false;
  bool ioFailed = false;
};

Environment *asEnvironment(kpz_handle handle);
Connection *asConnection(kpz_handle handle);
// Drops one reference; the last one frees the environment.
void release(Environment *env);

// Builds the environment's SSL context from its settings and key database.
int initialiseEnvironment(Environment &env);

// The BIO method that routes TLS records through the environment's callbacks.
BIO_METHOD *newCallbackBioMethod();
BIO *newCallbackBio(Connection &conn);

// Checks a V3 cipher spec text; the OpenSSL cipher list it stands for (FIPS: without the codes
// a FIPS module lacks). False for an odd length, an unknown code or an empty result.
bool cipherListFor(const std::string &specs, bool fips, std::string &list);
extern const char kDefaultV3Specs[];
extern const char kTls13Suites[];
extern const char kTls13FipsSuites[];

// Environment and connection attributes.
int setEnvironmentBuffer(Environment &env, int id, const std::string &value);
int getEnvironmentBuffer(Environment &env, int id, const char **buffer, int *length);
int setEnvironmentNumeric(Environment &env, int id, int value);
int getEnvironmentNumeric(Environment &env, int id, int *value);
int setEnvironmentEnum(Environment &env, int id, int value);
int getEnvironmentEnum(Environment &env, int id, int *value);
int setConnectionBuffer(Connection &conn, int id, const std::string &value);
int getConnectionBuffer(Connection &conn, int id, const char **buffer, int *length);

}  // namespace kpz::ssl
