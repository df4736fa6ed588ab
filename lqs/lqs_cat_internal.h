// Library-private parts of the message catalogues: loaded records, the cache, the search steps.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "lqs/lqs_catalog.h"

struct MCMsgT {
  int32_t msgId = 0;
  const char *text = nullptr;     // UTF-8, inside the set block
  const char *defText = nullptr;  // default-code-set copy, made when the set is loaded
  char *slot = nullptr;           // conversion slot of 2n + 1 bytes
  int32_t offset = 0;
  int32_t invalid = 0;
};

struct MCSetT {
  int32_t setId = 0;
  int32_t nextSet = 0;
  int32_t index = 0;
  int32_t data = 0;
  std::unique_ptr<char[]> block;  // records, text data, copies, slots; NULL until loaded
  MCMsgT *msgs = nullptr;
  int32_t dataSize = 0;
  int32_t numMsgs = 0;
  int32_t notLoaded = -1;
};

struct lqs_cat_handle {
  int32_t flags = 0;
  int32_t fd = -1;
  off_t fileSize = 0;  // every offset and size of the file is checked against it
  std::vector<MCSetT> sets;
  ~lqs_cat_handle();
};

struct CatCacheEntry {
  std::string path;
  lqs_catd cat = nullptr;
  uint32_t ticker = 0;
  int32_t inUse = 0;  // opens not yet closed
};

namespace lqs::cat {

// The cache: slots (NULL when free) and the use counter. The cache lives until the process ends,
// never destroyed at exit, so that catalogues stay readable to the very end.
extern std::vector<std::unique_ptr<CatCacheEntry>> &catCache;
extern uint32_t lookTicker;

// Reads the header and the set chain of an open file; NULL for a file that is not a valid
// catalogue (the descriptor is closed then).
lqs_catd loadCatFile(int fd, int flags);
// The cached handle of the path (marked in use once more) or a freshly loaded one added to the
// cache; NULL when the file is missing or not a valid catalogue.
lqs_catd loadCat(const char *path, int flags);
// The cache entry holding exactly that path, or NULL.
CatCacheEntry *lookupCat(const char *path);
// Slot index of the entry that holds the handle, or -1.
int cacheIndex(lqs_catd cat);
// Adds a loaded handle to the cache, in use once; false when no slot can be had.
bool addCat(const char *path, lqs_catd cat);
// Reads a set's index and texts; false (the set stays not loaded) when it cannot be read or is
// malformed.
bool loadSet(lqs_catd cat, MCSetT &set);
// The set with that number (loaded on first use), or NULL.
MCSetT *MCGetSet(lqs_catd cat, int setId);
// The message with that number in a loaded set, or NULL.
MCMsgT *MCGetMsg(MCSetT *set, int msgId);
// Closes the file and frees the handle with every loaded set.
void real_catclose(lqs_catd cat);

// Template parts of a locale variant: language (before '_', else before '.'), territory (between
// '_' and '.'), code set (after '.').
std::string copy_language(const char *locale);
std::string copy_territory(const char *locale);
std::string copy_codeset(const char *locale);
// The path of one template element for one locale variant; false when it would exceed the
// path limit (such a path is skipped, never cut).
bool buildPath(const std::string &element, const char *name, const char *variant, std::string &path);
// Builds the path and tells whether it is a hit: a cached catalogue or an existing file.
bool try_path(const std::string &element, const char *name, const char *variant, std::string &path);
// The catalogue from the first element and variant of the template whose file exists and loads.
lqs_catd catopen2(const char *name, int flags, const char *locale, const char *pathTemplate);

}  // namespace lqs::cat
