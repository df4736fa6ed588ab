// Writing catalogue files.
#include "tools/catalog/catalog_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "lqs/lqs_catalog.h"

namespace qor::catalog {
namespace {

// Lays sets out as one catalogue image in memory, and puts finished bytes on disk under their
// final name in a single step. Every record is filled in host order, converted by its hton
// function and only then copied raw by append, so a record must not be read as numbers after the
// conversion. The two public functions share no state: a caller builds the image first and writes
// it only if that succeeded.
template <typename Record>
void append(std::string &out, const Record &r) {
  out.append(reinterpret_cast<const char *>(&r), sizeof r);
}

}  // namespace

bool catalogImage(const Sets &sets, std::string &image, std::string &error) {
  if (sets.empty()) {
    error = "no sets to write";
    return false;
  }
  // Layout: header, all set records, then each set's index followed by its texts.
  uint64_t offset = sizeof(MCHeaderT) + sets.size() * sizeof(MCSetTDisk);
  std::string records, bodies;
  size_t i = 0;
  for (const auto &[setId, messages] : sets) {
    std::string index, texts;
    for (const auto &[msgId, text] : messages) {
      // The offset counts from the start of this set's texts, NULs included: after "ab", the next
      // text is at 3.
      MCMsgTDisk m{msgId, static_cast<int32_t>(texts.size()), 0};
      hton_MCMsgTDisk(&m);
      append(index, m);
      texts += text;
      texts += '\0';
    }
    const uint64_t indexAt = offset, dataAt = offset + index.size();
    offset = dataAt + texts.size();
    if (offset > INT32_MAX) {
      error = "the catalogue would exceed 2 GB";
      return false;
    }
    ++i;
    // i already counts this set, so it is the index of the next record; the last set gets 0, which
    // ends the chain.
    const uint64_t next = i < sets.size() ? sizeof(MCHeaderT) + i * sizeof(MCSetTDisk) : 0;
    MCSetTDisk s{setId, static_cast<int32_t>(next), static_cast<int32_t>(indexAt), static_cast<int32_t>(dataAt),
                 static_cast<int32_t>(texts.size()), static_cast<int32_t>(messages.size()), 0};
    hton_MCSetTDisk(&s);
    append(records, s);
    bodies += index;
    bodies += texts;
  }
  MCHeaderT h;
  std::memcpy(h.magic, LQS_CAT_MAGIC, LQS_CAT_MAGIC_LEN);
  h.majorVer = LQS_CAT_VERSION;
  h.reserved1 = h.reserved2 = 0;
  h.numSets = static_cast<int32_t>(sets.size());
  h.firstSet = static_cast<int32_t>(sizeof(MCHeaderT));
  hton_MCHeaderT(&h);
  // Cleared only now, so a failed call leaves the caller's image as it was.
  image.clear();
  append(image, h);
  image += records;
  image += bodies;
  return true;
}

bool writeFileAtomically(const std::string &path, const std::string &bytes, std::string &error) {
  const std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "open " + temp + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  // write may take only part of the bytes, so the loop goes on from done; an interrupted call is
  // repeated.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "write " + temp + ": " + std::strerror(errno);
      close(fd);
      unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // A delayed write error can first show up here, so path is replaced only after a successful
  // close.
  if (close(fd) != 0) {
    error = "close " + temp + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    error = "rename " + temp + " to " + path + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace qor::catalog
