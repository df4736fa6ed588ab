// Stored and deflated member streams. Both read the shared archive by offset, count what they
// deliver against the declared size and check the CRC-32 before the last bytes leave, so that a
// damaged member fails its extraction instead of leaving a short or wrong file.
#include "scanner/installer/zip_streams.h"

#include <string.h>
#include <zlib.h>

#include <vector>

#include "scanner/installer/installer_limits.h"
#include "scanner/installer/unix/oxa_fs.h"

namespace oxa {

namespace {

// Method numbers of the zip format.
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

// What both streams share: the archive, the member's declared figures, the running count and
// CRC-32, and the sticky error state.
class MemberStream : public InputStream {
 public:
  MemberStream(std::shared_ptr<sys::Fd> archive, const ZipEntry &entry)
      : archive_(std::move(archive)), entry_(entry) {}

  int read() override {
    unsigned char byte;
    return read(&byte, 1) == 1 ? byte : -1;
  }

  long read(void *buffer, long count) override {
    if (failed_) return -1;
    if (count <= 0 || finished_) return 0;
    long n = produce(static_cast<unsigned char *>(buffer), static_cast<size_t>(count));
    if (n < 0) return fail();
    // Never more than declared: a member that grows is damaged (or hostile).
    if (static_cast<uint64_t>(n) > entry_.uncompressedSize - delivered_) return fail();
    crc_ = ::crc32(crc_, static_cast<const Bytef *>(buffer), static_cast<uInt>(n));
    delivered_ += static_cast<uint32_t>(n);
    if (producerDone_) {
      if (delivered_ != entry_.uncompressedSize || crc_ != entry_.crc32) return fail();
      finished_ = true;
    }
    return n;
  }

  uint32_t available() const override { return failed_ ? 0 : entry_.uncompressedSize - delivered_; }

 protected:
  // Delivers up to size bytes (more than 0) into buffer and sets producerDone_ once the member's
  // data is complete (also together with the last bytes); -1 on damaged data or a read error.
  virtual long produce(unsigned char *buffer, size_t size) = 0;

  int fd() const { return archive_->get(); }
  const ZipEntry &entry() const { return entry_; }
  bool producerDone_ = false;

 private:
  long fail() {
    failed_ = true;
    return -1;
  }

  std::shared_ptr<sys::Fd> archive_;
  ZipEntry entry_;
  uint32_t delivered_ = 0;
  uLong crc_ = ::crc32(0L, Z_NULL, 0);
  bool failed_ = false;
  bool finished_ = false;
};

class StoredInputStream : public MemberStream {
 public:
  StoredInputStream(std::shared_ptr<sys::Fd> archive, const ZipEntry &entry)
      : MemberStream(std::move(archive), entry), remaining_(entry.uncompressedSize) {
    producerDone_ = remaining_ == 0;
  }

 protected:
  long produce(unsigned char *buffer, size_t size) override {
    // A stored member is its own compressed form; other figures are a damaged header.
    if (entry().compressedSize != entry().uncompressedSize) return -1;
    if (remaining_ == 0) {
      producerDone_ = true;
      return 0;
    }
    size_t want = size < remaining_ ? size : remaining_;
    ssize_t n = sys::readAt(fd(), buffer, want, offset_);
    // The archive ends inside the member: truncated.
    if (n <= 0) return -1;
    offset_ += static_cast<uint64_t>(n);
    remaining_ -= static_cast<uint32_t>(n);
    producerDone_ = remaining_ == 0;
    return n;
  }

 private:
  uint32_t remaining_;
  uint64_t offset_ = entry().dataOffset;
};

class DeflatedInputStream : public MemberStream {
 public:
  DeflatedInputStream(std::shared_ptr<sys::Fd> archive, const ZipEntry &entry)
      : MemberStream(std::move(archive), entry), compressedLeft_(entry.compressedSize) {
    memset(&zs_, 0, sizeof zs_);
    // Raw deflate: no zlib or gzip header around the member's data.
    ready_ = inflateInit2(&zs_, -MAX_WBITS) == Z_OK;
  }
  ~DeflatedInputStream() override {
    if (ready_) inflateEnd(&zs_);
  }

 protected:
  long produce(unsigned char *buffer, size_t size) override {
    if (!ready_) return -1;
    zs_.next_out = buffer;
    zs_.avail_out = static_cast<uInt>(size);
    // Inflate until the caller's buffer is full or the deflate stream ends; with the input used
    // up, inflate is still called, since it may hold output that did not fit the last buffer.
    while (zs_.avail_out > 0) {
      if (zs_.avail_in == 0 && compressedLeft_ > 0 && !refill()) return -1;
      int status = inflate(&zs_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        producerDone_ = true;
        break;
      }
      // No progress with all input consumed: the data ends before the deflate stream does.
      if (status != Z_OK) return -1;
    }
    return static_cast<long>(size - zs_.avail_out);
  }

 private:
  bool refill() {
    size_t want = compressedLeft_ < input_.size() ? compressedLeft_ : input_.size();
    ssize_t n = sys::readAt(fd(), input_.data(), want, offset_);
    if (n <= 0) return false;
    offset_ += static_cast<uint64_t>(n);
    compressedLeft_ -= static_cast<uint32_t>(n);
    zs_.next_in = input_.data();
    zs_.avail_in = static_cast<uInt>(n);
    return true;
  }

  z_stream zs_;
  bool ready_ = false;
  uint32_t compressedLeft_;
  uint64_t offset_ = entry().dataOffset;
  std::vector<unsigned char> input_ = std::vector<unsigned char>(limits::kZipInputBuffer);
};

}  // namespace

std::unique_ptr<InputStream> makeMemberStream(std::shared_ptr<sys::Fd> archive,
                                              const ZipEntry &entry) {
  // An empty member needs no decoding, whichever method its writer named.
  if (entry.uncompressedSize == 0 && entry.compressedSize == 0 &&
      (entry.method == kMethodStored || entry.method == kMethodDeflated)) {
    return std::make_unique<StoredInputStream>(std::move(archive), entry);
  }
  if (entry.method == kMethodStored) {
    return std::make_unique<StoredInputStream>(std::move(archive), entry);
  }
  if (entry.method == kMethodDeflated) {
    return std::make_unique<DeflatedInputStream>(std::move(archive), entry);
  }
  return nullptr;
}

}  // namespace oxa
