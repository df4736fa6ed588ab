// Downloads through the facade: a file with its 64-byte signature checked before it is kept, a
// certificate file (marked by an "S" before its name) without one, and a copy from hvqtmp.
#include <stdio.h>
#include <string.h>

#include <string>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/main/comm_facade.h"
#include "agent/security/security_limits.h"
#include "agent/security/zyl_crypto.h"

namespace {

using qor::security::kSignatureSize;

// Appended to the uri for the second download, so "installagent" is checked against
// "installagent.sign2".
constexpr char kSignatureSuffix[] = ".sign2";
constexpr char kTempSubdir[] = "/hvqtmp";
constexpr mode_t kCertificateMode = 0600;
// The only files the server may send without a signature: certificates, never run.
constexpr const char *kCertificateSuffixes[] = {".arm", ".kdb"};

// The length test comes first because text.size() - n is unsigned and would wrap for a text
// shorter than the suffix.
bool endsWith(const std::string &text, const char *suffix) {
  size_t n = strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// True when the uri's last segment names a certificate file.
bool certificateName(const char *uri) {
  // Only the part after the last slash counts: "certs/agent.kdb" passes, while "agent.kdb/run" is
  // judged by "run" and fails.
  const char *slash = strrchr(uri, '/');
  std::string last = slash != nullptr ? slash + 1 : uri;
  for (const char *s : kCertificateSuffixes)
    if (endsWith(last, s)) return true;
  return false;
}

// Reads the signature file: exactly kSignatureSize bytes, nothing more.
bool readSignature(const char *path, unsigned char signature[kSignatureSize]) {
  FILE *file = qor::files::openStream(path, "re");
  if (file == nullptr) return false;
  unsigned char extra;
  // The one-byte read after the signature must find the end of the file, so a file of 63 bytes and
  // one of 65 are both refused.
  bool ok = fread(signature, 1, kSignatureSize, file) == static_cast<size_t>(kSignatureSize) &&
            fread(&extra, 1, 1, file) == 0;
  fclose(file);
  return ok;
}

// An unreadable file counts as unsigned. The file is opened afresh on every call, so the answer is
// about its content at that moment.
bool contentSigned(const char *file, const unsigned char *signature) {
  FILE *content = qor::files::openStream(file, "re");
  if (content == nullptr) return false;
  int rc = verifySignature(content, signature);
  fclose(content);
  return rc == 0;
}

// The file checked against the signature file's bytes; they go to *kept when asked for.
bool signatureValid(const char *file, const char *signaturePath, unsigned char *kept) {
  unsigned char signature[kSignatureSize];
  // contentSigned runs only once readSignature has filled the local buffer, and the caller's
  // buffer is not touched unless both succeed.
  if (!readSignature(signaturePath, signature) || !contentSigned(file, signature)) return false;
  if (kept != nullptr) memcpy(kept, signature, kSignatureSize);
  return true;
}

// Downloads the file first and its signature second, and keeps the file only when the two match. A
// leading "S" takes the certificate path, which ends after the first download. server->uri loses
// that "S" for good, so a caller that reuses the ServerInfo must set the uri again. Failures of
// either download come back as 2, whatever zylGetFile returned.
int fromServer(ServerInfo *server, char *destination, int length, unsigned char *kept) {
  ZYL_TRACE_MIN(TRACE_SERVICES, "Get the file %s and its signature from server", server->uri);
  // The destination as the caller gave it, saved before zylGetFile can add the file's name to it.
  // The signature download has to start from the same directory path, not from the finished file
  // path.
  std::string keep(destination);
  bool certificate = server->uri[0] == 'S';
  if (certificate) {
    // Moves strlen(uri) bytes from the second character, which takes the terminator along: for
    // "Sagent.kdb" that is 9 characters and the null byte. The ranges overlap, hence memmove.
    memmove(server->uri, server->uri + 1, strlen(server->uri));
    if (!certificateName(server->uri)) {
      ZYL_ERROR(TRACE_SERVICES,
                "zylGetSignedFile - %s is no certificate file: it is not taken without a "
                "signature.",
                server->uri);
      return 2;
    }
  }
  if (zylGetFile(server, destination, length, 1) != 0) return 2;
  if (certificate) {
    ZYL_TRACE_MIN(TRACE_SERVICES, "zylGetSignedFile - Certificate file: no signature file needed.");
    // Taken without a signature, so never run: no one may execute it.
    zyl_chmod(destination, kCertificateMode);
    // A caller that wants the signature back gets 2, since a certificate has none to hand out.
    return kept == nullptr ? 0 : 2;
  }
  std::string uri = server->uri;
  // The suffix has 6 characters and the terminator needs one more, so the longest uri accepted is
  // sizeof server->uri - 7. The file has already been downloaded at this point and has to be
  // removed.
  if (uri.size() + strlen(kSignatureSuffix) >= sizeof server->uri) {
    ZYL_ERROR(TRACE_SERVICES, "zylGetSignedFile - uri too long for its signature: %s", server->uri);
    zyl_fremove(destination);
    return 2;
  }
  snprintf(server->uri, sizeof server->uri, "%s%s", uri.c_str(), kSignatureSuffix);
  std::string signature = keep;
  // Padded to length bytes because zylGetFile is told it may write that many; the padding is cut
  // off again after the call.
  signature.resize(static_cast<size_t>(length), '\0');
  int rc = zylGetFile(server, &signature[0], length, 1);
  // Restored before rc is looked at, so the caller finds the file's own uri after a failure too.
  snprintf(server->uri, sizeof server->uri, "%s", uri.c_str());
  signature.resize(strlen(signature.c_str()));
  if (rc != 0) {
    zyl_fremove(destination);
    return 2;
  }
  bool valid = signatureValid(destination, signature.c_str(), kept);
  // The signature file goes whether or not the check passed; a caller that needs the bytes later
  // has them in kept.
  zyl_fremove(signature.c_str());
  if (valid) return 0;
  ZYL_ERROR(TRACE_SERVICES, "zylGetSignedFile - the signature of %s is not valid", destination);
  zyl_fremove(destination);
  return 2;
}

int fromTempDir(ServerInfo *server, char *destination) {
  ZYL_TRACE_MID(TRACE_SERVICES, "Entry of function");
  std::string source = std::string(baseDir) + kTempSubdir;
  return moveFile(destination, server->uri, source.c_str()) == 0 ? 0 : 2;
}

}  // namespace

// The arguments are checked before the lock is taken, so those early returns have nothing to
// release. From there on the result is held in rc until the lock is released, and a failed release
// turns even a good download into 2.
int zylGetSignedFile(ServerInfo *server, char *destination, int length, int source) {
  return qor::guarded(2, [&]() -> int {
    if (source != ZYL_FILE_FROM_SERVER && source != ZYL_FILE_FROM_TEMP_DIR) {
      ZYL_ERROR(TRACE_SERVICES, "source of files not supported");
      return 2;
    }
    if (server == nullptr || destination == nullptr || length <= 0) return 2;
    if (readLock(services_lock) != 0) {
      ZYL_ERROR(TRACE_SERVICES, "readLock unsuccessfull");
      return 2;
    }
    int rc = source == ZYL_FILE_FROM_SERVER ? fromServer(server, destination, length, nullptr)
                                            : fromTempDir(server, destination);
    if (releaseLock(services_lock) != 0) {
      ZYL_ERROR(TRACE_SERVICES, "releaseLock unsuccessfull");
      return 2;
    }
    return rc;
  });
}

// The uri is traced before anything else, so server must not be null. The result of
// zylGetFileFromServer is passed on unchanged unless the lock fails.
int zylGetFile(ServerInfo *server, char *destination, int length, int appendName) {
  ZYL_TRACE_MID(TRACE_SERVICES, "Get the signed file %s from server", server->uri);
  if (readLock(services_lock) != 0) return 2;
  int rc = zylGetFileFromServer(server, destination, length, appendName);
  if (releaseLock(services_lock) != 0) return 2;
  return rc;
}

// signature must have room for kSignatureSize bytes and is written only when the check succeeds,
// so its content means nothing after a result of 2.
int zylGetSignedFileKeepingSignature(ServerInfo *server, char *destination, int length,
                                     unsigned char *signature) {
  return qor::guarded(2, [&]() -> int {
    if (server == nullptr || destination == nullptr || length <= 0 || signature == nullptr)
      return 2;
    if (readLock(services_lock) != 0) {
      ZYL_ERROR(TRACE_SERVICES, "readLock unsuccessfull");
      return 2;
    }
    int rc = fromServer(server, destination, length, signature);
    if (releaseLock(services_lock) != 0) return 2;
    return rc;
  });
}

int zylFileCarriesSignature(const char *path, const unsigned char *signature) {
  return qor::guarded(0, [&]() -> int {
    return path != nullptr && signature != nullptr && contentSigned(path, signature) ? 1 : 0;
  });
}
