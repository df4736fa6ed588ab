// The engine behind both property caches: opening, loading, flushing and entry locking.
#include "agent/cache/cache_engine.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <new>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/system.h"

namespace qor::cache {

namespace {

void copyBounded(char *destination, size_t size, const char *text) {
  size_t length = strnlen(text, size - 1);
  memcpy(destination, text, length);
  destination[length] = '\0';
}

// A loaded value may begin or end in white space, a control character or a quote (cut to its
// field, or quoted in the file), which the next write-back and load would drop: such ends go now,
// so that what memory holds is what the file gives back.
void settleText(char *text) {
  for (;;) {
    size_t before = strlen(text);
    trimString(text);
    trim_any_of(text, "\" \t");
    if (strlen(text) == before) return;
  }
}

}  // namespace

CacheStore::CacheStore(const CacheSpec &spec)
    : spec_(spec), ints_(spec.intCount), texts_(spec.textCount) {
  for (CacheIntEntry &e : ints_) e = CacheIntEntry{{0}, 0, nullptr};
  for (CacheCharEntry &e : texts_) e = CacheCharEntry{{0}, {0}, nullptr};
}

const char *CacheStore::key(size_t index) const {
  return isText(index) ? texts_[index - ints_.size()].key : ints_[index].key;
}

int CacheStore::initEntries() {
  for (size_t i = 0; i < size(); ++i) {
    char *keyField = isText(i) ? texts_[i - ints_.size()].key : ints_[i].key;
    Mutex *&mutex = isText(i) ? texts_[i - ints_.size()].mutex : ints_[i].mutex;
    memset(keyField, 0, kCacheKeySize);
    if (spec_.keyName(i, keyField) != 0) return 1;
    if (isText(i)) texts_[i - ints_.size()].value[0] = '\0';
    // A reopened cache keeps its mutexes, so a thread holding one stays excluded.
    if (mutex == nullptr && (mutex = createMutex()) == nullptr) {
      ZYL_ERROR(TRACE_CORE, "PropCache: Cannot create mutex for %s", keyField);
      return 1;
    }
  }
  return 0;
}

int CacheStore::open(bool readOnly) {
  readOnly_ = readOnly;
  if (fileMutex_ == nullptr && (fileMutex_ = createMutex()) == nullptr) {
    ZYL_ERROR(TRACE_CORE, spec_.mutexCreateFailed);
    return 1;
  }
  path_ = std::string(cacheDir) + "/" + spec_.fileName;
  if (path_.size() >= kCachePathSize) {
    ZYL_ERROR(TRACE_CORE, "PropCache: Cache file path too long: %s", path_.c_str());
    return 1;
  }
  ZYL_TRACE_MID(TRACE_CORE, spec_.initializing, path_.c_str());
  if (spec_.initAll() != 0 || spec_.setAllDefaults() != 0) return 1;
  struct stat info;
  if (qor::sys::os().stat(path_.c_str(), &info) != 0 && errno == ENOENT) {
    if (readOnly_) {
      ZYL_TRACE_MID(TRACE_CORE, "PropCache: Cache file %s does not exists, read as defaults",
                    path_.c_str());
      changed_.store(false, std::memory_order_release);
      return 0;
    }
    ZYL_TRACE_MID(TRACE_CORE, "PropCache: Cache file %s does not exists, creating one",
                  path_.c_str());
    return flush();
  }
  ZYL_TRACE_MID(TRACE_CORE, "PropCache: Cache file %s already exists", path_.c_str());
  int rc = load();
  if (readOnly_ && (rc == 2 || (rc == 1 && spec_.resetAfterLockFailure))) {
    if (resetToDefaults() != 0) return 1;
  } else if (rc == 2 || (rc == 1 && spec_.resetAfterLockFailure)) {
    // The unusable file stays for inspection before the defaults take its place.
    if (rc == 2) keepCorruptFile(path_);
    if (resetToDefaults() != 0 || flush() != 0) return 1;
  }
  changed_.store(false, std::memory_order_release);
  return 0;
}

int CacheStore::resetToDefaults() { return spec_.setAllDefaults(); }

int CacheStore::close() {
  for (CacheIntEntry &e : ints_) {
    deleteMutex(e.mutex);
    e.mutex = nullptr;
  }
  for (CacheCharEntry &e : texts_) {
    deleteMutex(e.mutex);
    e.mutex = nullptr;
  }
  deleteMutex(fileMutex_);
  fileMutex_ = nullptr;
  return 0;
}

int CacheStore::lockEntry(size_t index) {
  if (index >= size()) return 1;
  return lockMutex(isText(index) ? texts_[index - ints_.size()].mutex : ints_[index].mutex);
}

int CacheStore::unlockEntry(size_t index) {
  if (index >= size()) return 1;
  return unlockMutex(isText(index) ? texts_[index - ints_.size()].mutex : ints_[index].mutex);
}

void CacheStore::storeInt(size_t index, zyl_int64 value) {
  ints_[index].value = value;
  changed_.store(true, std::memory_order_release);
}

void CacheStore::storeText(size_t index, const char *text) {
  copyBounded(texts_[index - ints_.size()].value, kCacheTextSize, text);
  changed_.store(true, std::memory_order_release);
}

int CacheStore::lockFile() { return lockMutex(fileMutex_); }
int CacheStore::unlockFile() { return unlockMutex(fileMutex_); }

int CacheStore::load() {
  if (spec_.loading != nullptr) ZYL_TRACE_MID(TRACE_CORE, spec_.loading);
  PropList *read = nullptr;
  int rc;
  {
    auto file = held(lockFile() == 0, [this] { return unlockFile(); });
    if (!file.taken()) {
      ZYL_ERROR(TRACE_CORE, spec_.fileLockFailed);
      return 1;
    }
    // A file with more entries than the cache has is refused anyway: its rest stays unread.
    rc = createPropListAtMost(path_.c_str(), &read, static_cast<int>(size()));
    if (file.release() != 0) {
      ZYL_ERROR(TRACE_CORE, "PropCache: Error unlocking mutex!");
      deletePropList(read);
      return 1;
    }
  }
  // More entries than the cache holds: counted as one more, the rest was not read.
  bool tooMany = rc == 7;
  if (rc != 0 && !tooMany) {
    ZYL_ERROR(TRACE_CORE, spec_.unreadable);
    return 2;
  }
  std::unique_ptr<PropList, void (*)(PropList *)> list(read, deletePropList);
  int count = tooMany ? static_cast<int>(size()) + 1 : entries(list.get());
  ZYL_TRACE_MID(TRACE_CORE, spec_.listSize, count);
  if (count != static_cast<int>(size())) {
    ZYL_TRACE_MAX(TRACE_CORE, spec_.wrongCount, count);
    return 2;
  }
  // Values are taken without marking the cache changed: memory now mirrors the file.
  bool wasChanged = changed_.load(std::memory_order_acquire);
  for (size_t i = 0; i < size(); ++i) {
    auto entry = held(lockEntry(i) == 0, [this, i] { return unlockEntry(i); });
    if (!entry.taken()) {
      ZYL_ERROR(TRACE_CORE, "PropCache: Error locking mutex for parameterId: %d", spec_.idOf(i));
      return 1;
    }
    if (spec_.check(list.get(), i) == 0) {
      const char *value = getPropValueNoTrace(list.get(), key(i));
      if (isText(i)) {
        char *text = texts_[i - ints_.size()].value;
        // Settled the way the next write-back and reload would leave it (quotes, blanks and
        // control characters at its ends go), so memory and file agree after any cycle.
        copyBounded(text, kCacheTextSize, value);
        settleText(text);
      } else
        ints_[i].value = aToZylInt64(value);
    } else {
      spec_.setDefault(i);
    }
    if (entry.release() != 0) {
      ZYL_ERROR(TRACE_CORE, "PropCache: Error unlocking mutex");
      return 1;
    }
  }
  changed_.store(wasChanged, std::memory_order_release);
  return 0;
}

std::string CacheStore::content(bool *ok) {
  std::string text = "\n";
  for (size_t i = 0; i < size(); ++i) {
    // The value is copied under its lock and appended after it: nothing is allocated while an
    // entry is locked.
    char value[kCacheTextSize > kZylInt64TextSize ? kCacheTextSize : kZylInt64TextSize];
    {
      auto entry = held(lockEntry(i) == 0, [this, i] { return unlockEntry(i); });
      if (!entry.taken()) {
        ZYL_ERROR(TRACE_CORE, "PropCache: Error locking mutex for parameterId: %d", spec_.idOf(i));
        *ok = false;
        return text;
      }
      if (isText(i))
        copyBounded(value, sizeof value, textValue(i));
      else
        zylInt64ToString(value, intValue(i));
      if (entry.release() != 0) {
        ZYL_ERROR(TRACE_CORE, "PropCache: Error unlocking mutex");
        *ok = false;
        return text;
      }
    }
    text += key(i);
    text += '=';
    text += value;
    text += '\n';
  }
  *ok = true;
  return text;
}

int CacheStore::flush() {
  if (readOnly_) {
    ZYL_TRACE_MID(TRACE_CORE, "PropCache: %s is open read-only, not written", path_.c_str());
    return 1;
  }
  ZYL_TRACE_MAX(TRACE_CORE, spec_.dumping);
  // Cleared before the copy, so a value stored meanwhile marks the cache again; a flush that
  // fails, also for want of memory, marks it again too.
  bool wasChanged = changed_.exchange(false, std::memory_order_acq_rel);
  int rc = 1;
  try {
    bool ok = false;
    std::string text = content(&ok);
    if (ok) {
      auto file = held(lockFile() == 0, [this] { return unlockFile(); });
      if (!file.taken()) {
        ZYL_ERROR(TRACE_CORE, "PropCache: Error locking mutex!");
      } else {
        rc = replaceCacheFile(path_, text);
        if (file.release() != 0) {
          ZYL_ERROR(TRACE_CORE, "PropCache: Error unlocking mutex!");
          rc = 1;
        }
      }
    }
  } catch (const std::bad_alloc &) {
    if (wasChanged) changed_.store(true, std::memory_order_release);
    throw;
  }
  if (rc != 0 && wasChanged) changed_.store(true, std::memory_order_release);
  return rc;
}

}  // namespace qor::cache
