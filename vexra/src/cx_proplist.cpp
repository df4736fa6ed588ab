// CxPropList: a small growable list of unique string pairs kept in insertion order.
#include <new>
#include <string_view>
#include <unordered_map>

#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_props.h"

// Keeps string pairs in one array whose slots from used up to room hold null pairs. A put looks
// the key up, makes room here when the key is new, copies both texts and then stores them. From 16
// entries on, lookups go through a hash index whose keys are views of the entries' own key texts,
// so a key must leave the index before its text is freed. Iterators are plain values holding the
// list and a position. CxPropListDiscard frees the texts, the array and the index.
int cxPropListHasCapacity(CxPropList *list, std::int32_t count) {
  if (list == nullptr || count < 0) return 0;
  // Computed in 64 bits so that used plus count cannot overflow. The extra one keeps a spare slot:
  // with room 32 and used 31, adding one needs 33 and grows the array to 64.
  std::int64_t needed = static_cast<std::int64_t>(list->used) + count + 1;
  if (list->entries != nullptr && list->room >= needed) return 1;
  // The first growth gives 32 entries; later ones double until the room exceeds the need.
  std::int64_t room = CX_PROPLIST_FIRST_CAPACITY;
  if (list->entries != nullptr && list->room > 0) room = list->room;
  // A first allocation may fit exactly, so a need of 32 stays at 32, while a need of 41 doubles to
  // 64.
  if (list->entries != nullptr || room < needed)
    while (room <= needed) room *= 2;
  // The room field has 32 bits, so a larger size is refused before anything is allocated.
  if (room > INT32_MAX) return 0;
  void *grown = list->entries == nullptr
                    ? NysMemoryCalloc(static_cast<std::size_t>(room), sizeof(CxPropEntry))
                    : NysMemoryRealloc(list->entries,
                                       static_cast<std::size_t>(room) * sizeof(CxPropEntry));
  // The list still holds its old array pointer and room here, so a failed growth changes neither.
  if (grown == nullptr) return 0;
  list->entries = static_cast<CxPropEntry *>(grown);
  for (std::int64_t i = list->used; i < room; ++i) list->entries[i] = CxPropEntry{nullptr, nullptr};
  list->room = static_cast<std::int32_t>(room);
  return 1;
}

int cxPropListIndexValid(const CxPropList *list, std::int32_t index) {
  return list != nullptr && index >= 0 && index < list->used ? 1 : 0;
}

namespace {

// Key positions of a list past a few entries, so that reading a file of n entries takes time in
// proportion to n rather than n squared. The keys are the entries' own texts.
using KeyIndex = std::unordered_map<std::string_view, std::int32_t>;
constexpr std::int32_t kIndexedFrom = 16;

KeyIndex *indexOf(const CxPropList *list) { return static_cast<KeyIndex *>(list->index); }

void dropIndex(CxPropList *list) {
  delete indexOf(list);
  list->index = nullptr;
}

// Builds the index once the list is long enough; without memory for it the list stays unindexed.
void indexIfLong(CxPropList *list) {
  if (list->index != nullptr || list->used < kIndexedFrom) return;
  try {
    // Stored in the list before it is filled, so that the handler below can delete a half-built
    // index.
    auto *index = new KeyIndex;
    list->index = index;
    for (std::int32_t i = 0; i < list->used; ++i) index->emplace(list->entries[i].key, i);
  } catch (const std::bad_alloc &) {
    dropIndex(list);
  }
}

// The entry must already hold its key, because the key is read from the array. An index built here
// covers the new position too. If memory runs out the index is dropped and lookups scan the array
// instead.
void indexPut(CxPropList *list, std::int32_t position) {
  if (list->index == nullptr) return indexIfLong(list);
  try {
    (*indexOf(list))[list->entries[position].key] = position;
  } catch (const std::bad_alloc &) {
    dropIndex(list);
  }
}

}  // namespace

std::int32_t cxPropListFindKey(const CxPropList *list, const char *key) {
  if (list == nullptr || key == nullptr) return -1;
  if (const KeyIndex *index = indexOf(list)) {
    auto found = index->find(key);
    // The index covers the whole list, so a miss is final and needs no scan.
    return found != index->end() ? found->second : -1;
  }
  for (std::int32_t i = 0; i < list->used; ++i)
    if (NysStringCmp(list->entries[i].key, key) == 0) return i;
  return -1;
}

int CxPropListPutStr(CxPropList *list, const char *key, const char *value) {
  if (list == nullptr || key == nullptr || value == nullptr) return 0;
  std::int32_t index = cxPropListFindKey(list, key);
  char *keyCopy = nullptr;
  if (index < 0) {
    if (!cxPropListHasCapacity(list, 1)) return 0;
    keyCopy = NysStringDup(key);
    if (keyCopy == nullptr) return 0;
  }
  // Both copies exist before the list's entries change, so a failure leaves them as they were. It
  // also lets a caller pass a value that this list itself holds.
  char *valueCopy = NysStringDup(value);
  if (valueCopy == nullptr) {
    NysMemoryFree(keyCopy);
    return 0;
  }
  if (index < 0) {
    index = list->used++;
    list->entries[index] = CxPropEntry{keyCopy, nullptr};
    indexPut(list, index);
  }
  // A new entry has a null value at this point and an existing one its old text, so one path
  // serves both.
  NysMemoryFree(list->entries[index].value);
  list->entries[index].value = valueCopy;
  return 1;
}

// The returned text belongs to the list and lasts until its key is put again or removed, or the
// list is discarded.
const char *CxPropListPeekStr(const CxPropList *list, const char *key, unsigned char *found) {
  std::int32_t index = cxPropListFindKey(list, key);
  if (found != nullptr) *found = index >= 0 ? 1 : 0;
  return index >= 0 ? list->entries[index].value : nullptr;
}

char *CxPropListCopyStr(const CxPropList *list, const char *key, unsigned char *found) {
  return NysStringDup(CxPropListPeekStr(list, key, found));
}

int CxPropListHasKey(const CxPropList *list, const char *key) {
  return cxPropListFindKey(list, key) >= 0 ? 1 : 0;
}

int CxPropListRemove(CxPropList *list, const char *key) {
  std::int32_t index = cxPropListFindKey(list, key);
  if (index < 0) return 0;
  // Erasing has to compare key texts, so it comes before the text is freed.
  if (KeyIndex *keys = indexOf(list)) keys->erase(list->entries[index].key);
  NysMemoryFree(list->entries[index].key);
  NysMemoryFree(list->entries[index].value);
  --list->used;
  // Filling the gap with the last entry avoids shifting the rest: removing a from a, b, c leaves
  // c, b.
  list->entries[index] = list->entries[list->used];
  list->entries[list->used] = CxPropEntry{nullptr, nullptr};
  if (index < list->used) indexPut(list, index);  // the last entry took the removed one's place
  return 1;
}

void CxPropListDiscard(CxPropList *list) {
  if (list == nullptr) return;
  for (std::int32_t i = 0; i < list->used; ++i) {
    NysMemoryFree(list->entries[i].key);
    NysMemoryFree(list->entries[i].value);
  }
  NysMemoryFree(list->entries);
  dropIndex(list);
  *list = CxPropList{0, 0, nullptr, nullptr};
}

CxPropListIter CxPropListIterator(CxPropList *list) { return CxPropListIter{list, 0}; }

const char *CxPropListIterPeekKey(CxPropListIter it) {
  return cxPropListIndexValid(it.list, it.index) ? it.list->entries[it.index].key : nullptr;
}

const char *CxPropListIterPeekVal(CxPropListIter it) {
  return cxPropListIndexValid(it.list, it.index) ? it.list->entries[it.index].value : nullptr;
}

char *CxPropListIterCopyKey(CxPropListIter it) { return NysStringDup(CxPropListIterPeekKey(it)); }

char *CxPropListIterCopyVal(CxPropListIter it) { return NysStringDup(CxPropListIterPeekVal(it)); }

// Asks about the entry after the current one: a list of one entry answers 0 at once, though its
// key can be peeked.
int CxPropListIterHasNext(CxPropListIter it) {
  return it.list != nullptr && cxPropListIndexValid(it.list, it.index + 1) ? 1 : 0;
}

CxPropListIter CxPropListIterNext(CxPropListIter it) {
  if (CxPropListIterHasNext(it)) return CxPropListIter{it.list, it.index + 1};
  return CxPropListIter{nullptr, 0};
}
