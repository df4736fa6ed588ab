// The zip member table: the central directory when it can be read, else a scan of the local
// headers from the start of the file.
#include "scanner/installer/zip_file.h"

#include "scanner/installer/installer_limits.h"
#include "scanner/installer/unix/oxa_fs.h"
#include "scanner/installer/zip_streams.h"

namespace oxa {

namespace {

// Zip record signatures ("PK" and two numbers), read little-endian.
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndRecordSignature = 0x06054b50;
// Fixed sizes of the three records.
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndRecordSize = 22;
// Flag bit: sizes and CRC-32 follow the data in a data descriptor.
constexpr uint16_t kFlagDataDescriptor = 0x0008;

uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool readExact(int fd, void *buffer, size_t size, uint64_t offset) {
  return sys::readAt(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

// Reads the local header at offset into entry (name, method check, data offset). False when
// anything does not fit the central header's view of the member.
bool readLocalHeader(int fd, uint64_t fileSize, uint64_t offset, ZipEntry *entry) {
  unsigned char h[kLocalHeaderSize];
  if (!readExact(fd, h, sizeof h, offset) || le32(h) != kLocalHeaderSignature) return false;
  if (le16(h + 8) != entry->method) return false;
  uint16_t nameLength = le16(h + 26);
  uint16_t extraLength = le16(h + 28);
  if (nameLength > limits::kZipNameMax) return false;
  entry->name.assign(nameLength, '\0');
  if (!readExact(fd, entry->name.data(), nameLength, offset + kLocalHeaderSize)) return false;
  uint64_t data = offset + kLocalHeaderSize + nameLength + extraLength;
  if (data > fileSize || data > UINT32_MAX) return false;
  entry->dataOffset = static_cast<uint32_t>(data);
  return true;
}

// The member table from the end record and the central directory; false leaves it empty.
bool readCentralDirectory(int fd, uint64_t fileSize, std::vector<ZipEntry> *entries) {
  if (fileSize < kEndRecordSize) return false;
  unsigned char end[kEndRecordSize];
  if (!readExact(fd, end, sizeof end, fileSize - kEndRecordSize)) return false;
  if (le32(end) != kEndRecordSignature || le16(end + 8) != le16(end + 10)) return false;
  uint16_t count = le16(end + 10);
  uint64_t start = le32(end + 16);
  if (start > fileSize - kEndRecordSize) return false;
  std::vector<uint64_t> localOffsets;
  uint64_t pos = start;
  for (uint16_t i = 0; i < count; ++i) {
    unsigned char h[kCentralHeaderSize];
    if (!readExact(fd, h, sizeof h, pos) || le32(h) != kCentralHeaderSignature) return false;
    uint16_t nameLength = le16(h + 28);
    if (nameLength > limits::kZipNameMax) return false;
    ZipEntry entry;
    entry.method = le16(h + 10);
    entry.crc32 = le32(h + 16);
    entry.compressedSize = le32(h + 20);
    entry.uncompressedSize = le32(h + 24);
    localOffsets.push_back(le32(h + 42));
    entries->push_back(entry);
    // Name, extra field and member comment.
    pos += kCentralHeaderSize + nameLength + le16(h + 30) + le16(h + 32);
  }
  for (size_t i = 0; i < entries->size(); ++i) {
    if (!readLocalHeader(fd, fileSize, localOffsets[i], &(*entries)[i])) return false;
  }
  return true;
}

// The member table from the local headers, read from the start of the file.
int scanLocalHeaders(int fd, uint64_t fileSize, std::vector<ZipEntry> *entries) {
  uint64_t pos = 0;
  unsigned char h[kLocalHeaderSize];
  if (!readExact(fd, h, sizeof h, pos)) return kZipHeaderUnreadable;
  for (;;) {
    uint32_t signature = le32(h);
    if (signature == kCentralHeaderSignature) return kZipOk;
    if (signature != kLocalHeaderSignature) return kZipBadSignature;
    ZipEntry entry;
    uint16_t nameLength = le16(h + 26);
    uint16_t extraLength = le16(h + 28);
    if (nameLength > limits::kZipNameMax) return kZipNameTooLong;
    entry.name.assign(nameLength, '\0');
    pos += kLocalHeaderSize;
    if (!readExact(fd, entry.name.data(), nameLength, pos)) return kZipNameUnreadable;
    pos += nameLength;
    entry.method = le16(h + 8);
    entry.crc32 = le32(h + 14);
    entry.compressedSize = le32(h + 18);
    entry.uncompressedSize = le32(h + 22);
    if (entry.compressedSize == 0 && entry.uncompressedSize == 0 && entry.crc32 == 0 &&
        (le16(h + 6) & kFlagDataDescriptor) != 0) {
      return kZipDataDescriptor;
    }
    pos += extraLength;
    if (pos > fileSize || pos > UINT32_MAX) return kZipExtraUnreadable;
    entry.dataOffset = static_cast<uint32_t>(pos);
    pos += entry.compressedSize;
    if (pos > fileSize) return kZipDataUnreadable;
    entries->push_back(std::move(entry));
    if (!readExact(fd, h, sizeof h, pos)) return kZipHeaderUnreadable;
  }
}

int readArchiveFd(int fd, std::vector<ZipEntry> *entries) {
  entries->clear();
  int64_t size = sys::fileSize(fd);
  if (size < 0) return kZipHeaderUnreadable;
  uint64_t fileSize = static_cast<uint64_t>(size);
  if (!readCentralDirectory(fd, fileSize, entries)) entries->clear();
  if (!entries->empty()) return kZipOk;
  int result = scanLocalHeaders(fd, fileSize, entries);
  if (result != kZipOk) entries->clear();
  return result;
}

}  // namespace

ZipFile::ZipFile(const std::string &path) : path_(path) {
  auto file = std::make_shared<sys::Fd>(sys::openRead(path));
  if (file->valid() && readArchiveFd(file->get(), &entries_) == kZipOk) file_ = std::move(file);
}

ZipFile::~ZipFile() = default;

int ZipFile::readArchive(const std::string &path, std::vector<ZipEntry> *entries) {
  entries->clear();
  sys::Fd file = sys::openRead(path);
  if (!file.valid()) return kZipCannotOpen;
  return readArchiveFd(file.get(), entries);
}

int ZipFile::isValid(const std::string &path) {
  std::vector<ZipEntry> entries;
  return readArchive(path, &entries);
}

const ZipEntry *ZipFile::getEntry(const std::string &name) const {
  for (const ZipEntry &entry : entries_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

std::unique_ptr<InputStream> ZipFile::getEntryStream(const ZipEntry *entry) const {
  if (entry == nullptr || file_ == nullptr) return nullptr;
  return makeMemberStream(file_, *entry);
}

}  // namespace oxa
