// MD5 digests of buffers, stdio files and descriptors through the crypto context.
#include <errno.h>
#include <string.h>

#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/zyl_digest.h"
#include "agent/security/security_limits.h"
#include "agent/security/zyl_crypto.h"

namespace qor::security {
namespace {

// One MD5 computation: the digest context and a copy of it taken before the final step, both
// released when it goes.
class Md5 {
 public:
  Md5() {
    if (ctx == nullptr) return;
    md_ = kpzvrc_evp_get_digestbyname(ctx, "MD5");
    digest_ = kpzvrc_evp_md_ctx_new(ctx);
    ok_ = md_ != nullptr && digest_ != nullptr && kpzvrc_evp_md_ctx_init(ctx, digest_) == 1 &&
          kpzvrc_evp_digestinit(ctx, digest_, md_) == 1 && kpzvrc_evp_md_size(ctx, md_) == kMd5Size;
  }
  ~Md5() {
    release(digest_);
    release(copy_);
  }
  Md5(const Md5 &) = delete;
  Md5 &operator=(const Md5 &) = delete;

  bool update(const void *data, size_t length) {
    ok_ = ok_ && kpzvrc_evp_digestupdate(ctx, digest_, data, length) == 1;
    return ok_;
  }
  void fail() { ok_ = false; }

  // Writes the digest to out only when every step succeeded; 0 or -1.
  int finish(unsigned char *out) {
    if (!ok_ || out == nullptr) return -1;
    copy_ = kpzvrc_evp_md_ctx_new(ctx);
    if (copy_ == nullptr || kpzvrc_evp_md_ctx_copy(ctx, copy_, digest_) != 1 ||
        kpzvrc_evp_md_ctx_md(ctx, copy_) == nullptr)
      return -1;
    unsigned char result[kMd5Size];
    unsigned int length = 0;
    if (kpzvrc_evp_digestfinal(ctx, digest_, result, &length) != 1 || length != kMd5Size) return -1;
    memcpy(out, result, kMd5Size);
    return 0;
  }

 private:
  void release(VRC_EVP_MD_CTX *context) {
    if (context == nullptr) return;
    kpzvrc_evp_md_ctx_cleanup(ctx, context);
    kpzvrc_evp_md_ctx_free(ctx, context);
  }

  const VRC_EVP_MD *md_ = nullptr;
  VRC_EVP_MD_CTX *digest_ = nullptr;
  VRC_EVP_MD_CTX *copy_ = nullptr;
  bool ok_ = false;
};

bool validChunk(int chunkSize) { return chunkSize > 0 && chunkSize <= kMaxMd5ChunkSize; }

}  // namespace
}  // namespace qor::security

using namespace qor::security;

int hashMd5FromBuffer(const void *data, int32_t length, unsigned char *out) {
  if (length < 0 || (data == nullptr && length > 0)) return -1;
  Md5 md5;
  md5.update(data, static_cast<size_t>(length));
  return md5.finish(out);
}

int hashMd5(int chunkSize, FILE *file, unsigned char *out) {
  if (!validChunk(chunkSize) || file == nullptr) return -1;
  Md5 md5;
  unsigned char chunk[kMaxMd5ChunkSize];
  // fread itself reads on after a short read of the system; a short chunk is the end or an error.
  for (;;) {
    size_t n = fread(chunk, 1, static_cast<size_t>(chunkSize), file);
    if (n > 0 && !md5.update(chunk, n)) break;
    if (n < static_cast<size_t>(chunkSize)) {
      if (ferror(file)) md5.fail();
      break;
    }
  }
  return md5.finish(out);
}

int hashMd5LL(int chunkSize, int descriptor, unsigned char *out) {
  if (!validChunk(chunkSize) || descriptor < 0) return -1;
  Md5 md5;
  unsigned char chunk[kMaxMd5ChunkSize];
  // A pipe or socket delivers what it has: only a read of 0 is the end.
  for (;;) {
    ssize_t n = qor::sys::os().read(descriptor, chunk, static_cast<size_t>(chunkSize));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) md5.fail();
    if (n <= 0) break;
    if (!md5.update(chunk, static_cast<size_t>(n))) break;
  }
  return md5.finish(out);
}
