// The package archive reader: the member table of a zip archive and streams that deliver a
// stored or deflated member's bytes, checked against the member's declared size and CRC-32.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace oxa {

namespace sys {
class Fd;
}

// One member of the archive.
struct ZipEntry {
  std::string name;  // from the member's local header
  uint32_t uncompressedSize = 0;
  uint32_t compressedSize = 0;
  uint32_t crc32 = 0;
  uint32_t dataOffset = 0;  // file offset of the member's first data byte
  uint16_t method = 0;      // 0 stored, 8 deflated; others are listed but cannot be read
};

// Results of ZipFile::readArchive.
enum ZipReadResult {
  kZipOk = 0,
  kZipCannotOpen = 1,
  kZipHeaderUnreadable = 2,  // the file ends before a header (also: an archive without members)
  kZipBadSignature = 3,
  kZipNameTooLong = 4,
  kZipNameUnreadable = 5,
  kZipExtraUnreadable = 6,
  kZipDataUnreadable = 7,
  kZipDataDescriptor = 8,  // sizes only in a trailing data descriptor, and no central directory
};

// The bytes of one member. A damaged member (bad deflate data, a size or CRC-32 other than the
// declared one, a read error) is an error, never a silent early end.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // The next byte as 0 to 255; -1 at the end or on an error.
  virtual int read() = 0;
  // Up to count bytes; 0 at the end, -1 on an error (and on every call after one).
  virtual long read(void *buffer, long count) = 0;
  // Uncompressed bytes not yet delivered.
  virtual uint32_t available() const = 0;
  virtual void close() {}
};

class ZipFile {
 public:
  // Reads the member table; on any failure the table is empty.
  explicit ZipFile(const std::string &path);
  virtual ~ZipFile();
  ZipFile(const ZipFile &) = delete;
  ZipFile &operator=(const ZipFile &) = delete;

  // Empties entries and fills them in archive order; a ZipReadResult (entries empty unless 0).
  [[nodiscard]] static int readArchive(const std::string &path, std::vector<ZipEntry> *entries);
  // The readArchive result for the path (0: valid).
  [[nodiscard]] static int isValid(const std::string &path);

  const std::string &path() const { return path_; }
  const std::vector<ZipEntry> &entries() const { return entries_; }
  // The first member whose name equals name exactly, or NULL.
  const ZipEntry *getEntry(const std::string &name) const;
  // A stream over the member, or NULL for no entry or a method other than stored and deflated.
  // Streams share the archive opened by the constructor and stay usable after the ZipFile goes.
  std::unique_ptr<InputStream> getEntryStream(const ZipEntry *entry) const;

 private:
  std::string path_;
  std::vector<ZipEntry> entries_;
  std::shared_ptr<sys::Fd> file_;
};

}  // namespace oxa
