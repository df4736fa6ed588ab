// Reading catalogue files: header and set chain at open, one set's index and texts on first use,
// every offset, count and size checked against the file before it is used.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "lqs/lqs_cat_internal.h"
#include "lqs/lqs_limits.h"

namespace {

int32_t swap(int32_t v) { return static_cast<int32_t>(ntohl(static_cast<uint32_t>(v))); }

// Reads exactly n bytes at an offset; false for a short read or an error.
bool readAt(int fd, off_t offset, void *out, size_t n) {
  auto *p = static_cast<char *>(out);
  while (n > 0) {
    ssize_t got = pread(fd, p, n, offset);
    if (got <= 0) return false;
    p += got;
    offset += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// The range [offset, offset + size) lies inside a file of fileSize bytes.
bool inside(int64_t offset, int64_t size, off_t fileSize) {
  return offset >= 0 && size >= 0 && offset + size <= static_cast<int64_t>(fileSize);
}

}  // namespace

void ntoh_MCHeaderT(MCHeaderT *h) {
  h->majorVer = swap(h->majorVer);
  h->reserved1 = swap(h->reserved1);
  h->reserved2 = swap(h->reserved2);
  h->numSets = swap(h->numSets);
  h->firstSet = swap(h->firstSet);
}
void hton_MCHeaderT(MCHeaderT *h) { ntoh_MCHeaderT(h); }

void ntoh_MCSetTDisk(MCSetTDisk *s) {
  s->setId = swap(s->setId);
  s->nextSet = swap(s->nextSet);
  s->index = swap(s->index);
  s->data = swap(s->data);
  s->dataSize = swap(s->dataSize);
  s->numMsgs = swap(s->numMsgs);
  s->invalid = swap(s->invalid);
}
void hton_MCSetTDisk(MCSetTDisk *s) { ntoh_MCSetTDisk(s); }

void ntoh_MCMsgTDisk(MCMsgTDisk *m) {
  m->msgId = swap(m->msgId);
  m->offset = swap(m->offset);
  m->invalid = swap(m->invalid);
}
void hton_MCMsgTDisk(MCMsgTDisk *m) { ntoh_MCMsgTDisk(m); }

lqs_cat_handle::~lqs_cat_handle() {
  if (fd >= 0) close(fd);
}

namespace lqs::cat {

lqs_catd loadCatFile(int fd, int flags) {
  std::unique_ptr<lqs_cat_handle> cat(new (std::nothrow) lqs_cat_handle);
  if (!cat) {
    close(fd);
    return nullptr;
  }
  cat->fd = fd;
  cat->flags = flags;
  struct stat st;
  if (fstat(fd, &st) != 0) return nullptr;
  cat->fileSize = st.st_size;

  MCHeaderT h;
  if (!readAt(fd, 0, &h, sizeof h)) return nullptr;
  ntoh_MCHeaderT(&h);
  if (std::memcmp(h.magic, LQS_CAT_MAGIC, LQS_CAT_MAGIC_LEN) != 0 || h.majorVer != LQS_CAT_VERSION ||
      h.numSets <= 0)
    return nullptr;
  // Every valid set needs a record of its own in the file: this bounds the set count and the walk.
  const int64_t maxRecords = (cat->fileSize - LQS_CAT_HEADER_SIZE) / LQS_CAT_SET_SIZE;
  if (h.numSets > maxRecords) return nullptr;
  try {
    cat->sets.resize(static_cast<size_t>(h.numSets));
  } catch (const std::bad_alloc &) {
    return nullptr;
  }

  int64_t offset = h.firstSet;
  int32_t found = 0;
  for (int64_t visited = 0; found < h.numSets; ++visited) {
    // A chain longer than the records the file can hold loops back on itself.
    if (visited >= maxRecords || !inside(offset, LQS_CAT_SET_SIZE, cat->fileSize)) return nullptr;
    MCSetTDisk d;
    if (!readAt(fd, static_cast<off_t>(offset), &d, sizeof d)) return nullptr;
    ntoh_MCSetTDisk(&d);
    offset = d.nextSet;
    if (d.invalid != 0) continue;
    // The set search relies on distinct, ascending, non-negative numbers.
    if (d.setId < 0 || (found > 0 && d.setId <= cat->sets[static_cast<size_t>(found - 1)].setId)) return nullptr;
    if (d.numMsgs < 0 || !inside(d.data, d.dataSize, cat->fileSize) ||
        !inside(d.index, static_cast<int64_t>(d.numMsgs) * LQS_CAT_MSG_SIZE, cat->fileSize))
      return nullptr;
    MCSetT &s = cat->sets[static_cast<size_t>(found++)];
    s.setId = d.setId;
    s.nextSet = d.nextSet;
    s.index = d.index;
    s.data = d.data;
    s.dataSize = d.dataSize;
    s.numMsgs = d.numMsgs;
    s.notLoaded = -1;
  }
  return cat.release();
}

bool loadSet(lqs_catd cat, MCSetT &set) {
  const size_t count = static_cast<size_t>(set.numMsgs);
  const size_t textSize = static_cast<size_t>(set.dataSize);
  std::unique_ptr<MCMsgTDisk[]> index(new (std::nothrow) MCMsgTDisk[count ? count : 1]);
  std::unique_ptr<char[]> texts(new (std::nothrow) char[textSize + 1]);
  if (!index || !texts) return false;
  if (!readAt(cat->fd, set.data, texts.get(), textSize)) return false;
  if (!readAt(cat->fd, set.index, index.get(), count * sizeof(MCMsgTDisk))) return false;

  // Check every record before anything is built: ascending numbers above 0, each text starting
  // inside the data and ending with a NUL there, and no two messages sharing bytes (which keeps
  // the copies and slots, 2n + 1 bytes per message, inside their regions).
  size_t used = 0;
  for (size_t i = 0; i < count; ++i) {
    ntoh_MCMsgTDisk(&index[i]);
    const MCMsgTDisk &m = index[i];
    if (m.msgId <= 0 || (i > 0 && m.msgId <= index[i - 1].msgId)) return false;
    if (m.offset < 0 || static_cast<size_t>(m.offset) >= textSize) return false;
    const void *nul = std::memchr(texts.get() + m.offset, '\0', textSize - static_cast<size_t>(m.offset));
    if (nul == nullptr) return false;
    used += static_cast<size_t>(static_cast<const char *>(nul) - (texts.get() + m.offset)) + 1;
    if (used > textSize) return false;
  }

  const size_t recordBytes = count * sizeof(MCMsgT);
  const size_t total = recordBytes + textSize + 4 * textSize;
  std::unique_ptr<char[]> block(new (std::nothrow) char[total + 1]);
  if (!block) return false;
  auto *msgs = reinterpret_cast<MCMsgT *>(block.get());
  char *data = block.get() + recordBytes;
  char *copies = data + textSize;
  char *slots = copies + 2 * textSize;
  std::memcpy(data, texts.get(), textSize);
  for (size_t i = 0; i < count; ++i) {
    MCMsgT *m = new (&msgs[i]) MCMsgT;
    m->msgId = index[i].msgId;
    m->offset = index[i].offset;
    m->invalid = index[i].invalid;
    m->text = data + m->offset;
    const size_t room = 2 * std::strlen(m->text) + 1;
    lqs_from_utf8(nullptr, m->text, -1, copies, static_cast<int>(room));
    copies[room - 1] = '\0';
    m->defText = copies;
    m->slot = slots;
    copies += room;
    slots += room;
  }
  set.block = std::move(block);
  set.msgs = msgs;
  set.notLoaded = 0;
  return true;
}

void real_catclose(lqs_catd cat) { delete cat; }

}  // namespace lqs::cat
