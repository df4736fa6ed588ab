// The process-wide catalogue cache: one shared handle per file path, evicted least recently
// opened first once no open holds it.
#include <fcntl.h>
#include <unistd.h>

#include <new>

#include "lqs/lqs_cat_internal.h"
#include "lqs/lqs_limits.h"

namespace lqs::cat {

// Serves catalogue opens by path: loadCat tries lookupCat first, and on a miss opens the file, has
// loadCatFile read it and passes the handle to addCat for a slot. Each open stamps the entry from
// lookTicker and raises inUse, which bars eviction while above zero.
std::vector<std::unique_ptr<CatCacheEntry>> &catCache = *new std::vector<std::unique_ptr<CatCacheEntry>>;
uint32_t lookTicker = 0;

CatCacheEntry *lookupCat(const char *path) {
  for (auto &e : catCache)
    if (e && e->path == path) return e.get();
  return nullptr;
}

int cacheIndex(lqs_catd cat) {
  for (size_t i = 0; i < catCache.size(); ++i)
    if (catCache[i] && catCache[i]->cat == cat) return static_cast<int>(i);
  return -1;
}

bool addCat(const char *path, lqs_catd cat) {
  size_t slot = catCache.size();
  for (size_t i = 0; i < catCache.size(); ++i) {
    if (!catCache[i]) {
      slot = i;
      break;
    }
  }
  if (slot == catCache.size()) {
    // No free slot: evict the entry that no open holds and that was opened longest ago.
    for (size_t i = 0; i < catCache.size(); ++i) {
      // A slot equal to the size means no candidate yet; with tickers 7, 3, 5 and the 3 in use,
      // the 5 goes.
      if (catCache[i]->inUse == 0 && (slot == catCache.size() || catCache[i]->ticker < catCache[slot]->ticker))
        slot = i;
    }
    if (slot < catCache.size()) {
      // The entry holds a plain pointer, so resetting it alone would leak the handle.
      real_catclose(catCache[slot]->cat);
      catCache[slot].reset();
    }
  }
  // Slot still equals the old size, which becomes the first new index: 4 busy entries grow to 8
  // and slot 4 is taken.
  if (slot == catCache.size()) {
    const size_t grown = catCache.empty() ? LQS_CAT_CACHE_FIRST : 2 * catCache.size();
    try {
      catCache.resize(grown);
    } catch (const std::bad_alloc &) {
      return false;
    }
  }
  std::unique_ptr<CatCacheEntry> entry(new (std::nothrow) CatCacheEntry);
  if (!entry) return false;
  try {
    entry->path = path;
  } catch (const std::bad_alloc &) {
    return false;
  }
  entry->cat = cat;
  entry->ticker = lookTicker++;
  entry->inUse = 1;
  catCache[slot] = std::move(entry);
  return true;
}

lqs_catd loadCat(const char *path, int flags) {
  if (CatCacheEntry *hit = lookupCat(path)) {
    hit->ticker = lookTicker++;
    ++hit->inUse;
    // A hit ignores flags; the handle keeps those of its first load.
    return hit->cat;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  lqs_catd cat = loadCatFile(fd, flags);
  // loadCatFile owns the descriptor even when it fails, so closing it here would close it twice.
  if (cat == nullptr) return nullptr;
  if (!addCat(path, cat)) {
    real_catclose(cat);
    return nullptr;
  }
  return cat;
}

}  // namespace lqs::cat
