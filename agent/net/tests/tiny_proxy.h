// A real HTTP proxy (Debian's tinyproxy) for one test: loopback only, its own configuration
// file, bounded in time by its owner and always reaped.
#pragma once

#include <sys/types.h>

#include <string>

namespace qor::test {

struct TinyProxyOptions {
  int connectPort = 0;      // the one port CONNECT may reach (0: none)
  bool requireAuth = false;  // every request needs proxy credentials: 407 without them
};

class TinyProxy {
 public:
  explicit TinyProxy(const TinyProxyOptions &options = {});  // running() tells whether it came up
  ~TinyProxy();  // stop()
  TinyProxy(const TinyProxy &) = delete;
  TinyProxy &operator=(const TinyProxy &) = delete;
  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  void stop();
  std::string log() const;  // what it wrote about the requests it saw

 private:
  bool start(const TinyProxyOptions &options);
  pid_t pid_ = -1;
  int port_ = 0;
  std::string dir_;
};

}  // namespace qor::test
