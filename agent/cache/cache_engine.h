// The engine behind both property caches: entries with their mutexes, the file mutex, loading a
// file into the entries and replacing the file as a whole from them.
#pragma once

#include <stddef.h>

#include <atomic>
#include <string>
#include <vector>

#include "agent/cache/cache_limits.h"
#include "agent/common/utility/prop_list.h"
#include "agent/common/utility/unix/zyl_thread.h"
#include "agent/common/utility/zyl_int64.h"

struct CacheIntEntry {
  char key[kCacheKeySize];
  zyl_int64 value;
  Mutex *mutex;
};

struct CacheCharEntry {
  char key[kCacheKeySize];
  char value[kCacheTextSize];
  Mutex *mutex;
};

namespace qor::cache {

// The texts and per-cache rules of one cache file. Entries are numbered from 0 in file order:
// first the integer entries, then the text entries.
struct CacheSpec {
  const char *fileName;
  size_t intCount;
  size_t textCount;
  // The id that messages name for an entry.
  int (*idOf)(size_t index);
  // Fills the entry's key; 0, or 1.
  int (*keyName)(size_t index, char *buffer);
  // Keys, mutexes and the values that opening gives before the defaults; 0, or 1.
  int (*initAll)(void);
  // The list's value for the entry: 0 valid, 3 missing or invalid, 1 unknown.
  int (*check)(PropList *list, size_t index);
  // The entry's default into its value; 0, or 1.
  int (*setDefault)(size_t index);
  // Every default that a reset puts back; 0, or 1.
  int (*setAllDefaults)(void);
  // Whether a load that failed on a lock (not only a bad file) also resets the cache.
  bool resetAfterLockFailure;
  const char *mutexCreateFailed;
  const char *initializing;     // %s: the path
  const char *loading;          // NULL: no trace
  const char *fileLockFailed;   // taking the file mutex for a load
  const char *unreadable;
  const char *listSize;         // %d
  const char *wrongCount;       // %d
  const char *dumping;
};

class CacheStore {
 public:
  explicit CacheStore(const CacheSpec &spec);

  size_t size() const { return ints_.size() + texts_.size(); }
  bool isText(size_t index) const { return index >= ints_.size(); }
  const char *key(size_t index) const;
  const std::string &path() const { return path_; }

  // Opens the cache: mutexes (kept when they exist), keys, defaults, then the file is loaded,
  // or written when it is missing or cannot be used. 0, or 1. A read-only cache takes the
  // defaults for a missing or unusable file and never writes its file (flush then gives 1).
  int open(bool readOnly = false);
  // Destroys every mutex; the values stay. 0.
  int close();
  // Keys and entry mutexes (those that exist stay); 0, or 1.
  int initEntries();

  int lockEntry(size_t index);    // 0, or 1
  int unlockEntry(size_t index);  // 0, or 1
  // Values; the caller holds the entry's mutex.
  zyl_int64 intValue(size_t index) const { return ints_[index].value; }
  const char *textValue(size_t index) const { return texts_[index - ints_.size()].value; }
  void storeInt(size_t index, zyl_int64 value);
  void storeText(size_t index, const char *text);  // at most 63 characters kept

  // 0 loaded, 2 unreadable or wrong count, 1 lock failure.
  int load();
  // 0 the file holds the values, 1 nothing replaced.
  int flush();
  // Whether a value was stored since the file was last read or written.
  bool changed() const { return changed_.load(std::memory_order_acquire); }

 private:
  int lockFile();
  int unlockFile();
  int resetToDefaults();
  std::string content(bool *ok);

  const CacheSpec &spec_;
  std::vector<CacheIntEntry> ints_;
  std::vector<CacheCharEntry> texts_;
  Mutex *fileMutex_ = nullptr;
  std::string path_;
  std::atomic<bool> changed_{false};
  bool readOnly_ = false;
};

// Replaces path with content through a temporary file in the same directory (written, flushed
// to disk, renamed over the old file); 0, or 1 with the failed step logged and the old file kept.
int replaceCacheFile(const std::string &path, const std::string &content);

// A lock of the store held for a scope: release() unlocks and gives the unlock's result; a lock
// still held when the scope ends (an early return, or running out of memory) is given back then.
template <class Unlock>
class Held {
 public:
  Held(bool taken, Unlock unlock) : taken_(taken), unlock_(unlock) {}
  ~Held() {
    if (taken_) unlock_();
  }
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  bool taken() const { return taken_; }
  int release() {
    taken_ = false;
    return unlock_();
  }

 private:
  bool taken_;
  Unlock unlock_;
};
template <class Unlock>
Held<Unlock> held(bool taken, Unlock unlock) {
  return Held<Unlock>(taken, unlock);
}

// The verdict on one value of a list, logged: 0 valid, 3 missing or invalid. The integer form
// wants a decimal number; the text form takes the given check's word (1 valid).
int reportCheck(const char *key, const char *value, bool valid);
int checkIntegerEntry(PropList *list, const char *key);

// Whether each cache holds values that its file does not.
bool agentCacheChanged();
bool cmdsCacheChanged();

// Moves a cache file that cannot be used out of the way (logged); 0, or 1.
int keepCorruptFile(const std::string &path);

}  // namespace qor::cache
