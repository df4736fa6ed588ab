// Connection handles on the current SSL environment, and the cached peer id that every new
// connection offers so that the server can resume its session.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/zyl_digest.h"
#include "agent/security/security_limits.h"
#include "agent/security/ssl_environment.h"
#include "agent/security/ssl_internal.h"

// Opens connection handles on whichever environment is current and keeps one process-wide copy of
// a peer id for them to offer. getNewSslConnectionHandle works under the read lock and hands out
// its own copy of the id, so the caller's pointer stays valid when updatePeerId or dropPeerId
// later frees the cached one. updatePeerId swaps pointer and length together under the write lock.
char *peerId = nullptr;
int peerIdLen = 0;

namespace qor::security {

void dropPeerId(void) {
  free(peerId);
  peerId = nullptr;
  peerIdLen = 0;
}

// An id resumes a session: the trace shows only how long it is and where its digest starts.
void describeId(const char *id, int length, char *out, int outSize) {
  unsigned char digest[kMd5Size];
  char hex[kMd5HexSize];
  if (id == nullptr || length <= 0) {
    // When the digest cannot be made, the length alone is still traced.
    snprintf(out, static_cast<size_t>(outSize), "none");
  } else if (zylPlainMd5(id, length, digest) != 0 || hash16to32(digest, hex) != 0) {
    snprintf(out, static_cast<size_t>(outSize), "%d bytes", length);
  } else {
    snprintf(out, static_cast<size_t>(outSize), "%d bytes, md5 %.*s...", length, kIdDigestDigits,
             hex);
  }
}

}  // namespace qor::security

int getNewSslConnectionHandle(SslConnectionHandle *connection, char **peerIdCopy,
                              int *peerIdLength) {
  *connection = nullptr;
  *peerIdCopy = nullptr;
  *peerIdLength = 0;
  if (readLock(ssl_handles_lock) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Error getting read lock on the SSL handles...");
    return -1;
  }
  // This case also returns 0, so a caller has to test *connection as well as the return code.
  if (current_env_handle == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "Error: handles not initialized...");
    releaseLock(ssl_handles_lock);
    return 0;
  }
  int rc = kpz_sec_soc_open(current_env_handle, connection);
  if (rc != KPZ_OK) {
    ZYL_ERROR(TRACE_NETWORK, "Error during kpz_sec_soc_open function - rc=%s", kpz_str_error(rc));
    *connection = nullptr;
    releaseLock(ssl_handles_lock);
    return -1;
  }
  if (peerId != nullptr) {
    *peerIdCopy = static_cast<char *>(malloc(static_cast<size_t>(peerIdLen) + 1));
    // Running out of memory here is not an error: the connection is still returned, just with no
    // id to offer.
    if (*peerIdCopy != nullptr) {
      memcpy(*peerIdCopy, peerId, static_cast<size_t>(peerIdLen) + 1);
      *peerIdLength = peerIdLen;
    }
  }
  releaseLock(ssl_handles_lock);
  return 0;
}

int updatePeerId(const char *id, int length) {
  if (writeLock(ssl_handles_lock) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Cannot get exclusive lock on the SSL handles...");
    return -1;
  }
  // Comparing the lengths first keeps memcmp inside both buffers.
  if (peerId != nullptr && peerIdLen == length &&
      memcmp(peerId, id, static_cast<size_t>(length)) == 0) {
    ZYL_TRACE_MAX(TRACE_NETWORK,
                  "Cached peer id alreay updated - Releasing write lock on the SSL handles ...");
    releaseLock(ssl_handles_lock);
    return 0;
  }
  // The copy is made before the old id is dropped, so a failed malloc leaves the cache as it was.
  char *copy = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
  if (copy == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "Cannot do malloc (strange)...");
    releaseLock(ssl_handles_lock);
    return -1;
  }
  memcpy(copy, id, static_cast<size_t>(length));
  copy[length] = '\0';
  qor::security::dropPeerId();
  peerId = copy;
  peerIdLen = length;
  releaseLock(ssl_handles_lock);
  return 0;
}
