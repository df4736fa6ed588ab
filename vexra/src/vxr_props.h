// The logging properties file reader and the key/value list it can fill.
#pragma once

#include <cstdint>

// A list of unique string pairs in insertion order; all zero when empty.
struct CxPropEntry {
  char *key;
  char *value;
};
struct CxPropList {
  std::int32_t used;
  std::int32_t room;
  CxPropEntry *entries;
  void *index;  // the keys' positions once the list has grown (a lookup of a long list stays quick)
};
struct CxPropListIter {
  CxPropList *list;
  std::int32_t index;
};

// Reading: into the log manager (under the API lock) or into a list.
int VxrLogMgrReadProps(const char *path);
int vxrDoReadProps(const char *path, CxPropList *list);
// The reader over bytes in memory (same rules, no file).
int vxrDoReadPropsText(const char *text, std::int32_t length, CxPropList *list);
int vxrRdprHexConv(int c);

int CxPropListRead(const char *path, CxPropList *list);
int CxPropListPutStr(CxPropList *list, const char *key, const char *value);
const char *CxPropListPeekStr(const CxPropList *list, const char *key, unsigned char *found);
char *CxPropListCopyStr(const CxPropList *list, const char *key, unsigned char *found);
int CxPropListHasKey(const CxPropList *list, const char *key);
int CxPropListRemove(CxPropList *list, const char *key);
void CxPropListDiscard(CxPropList *list);
CxPropListIter CxPropListIterator(CxPropList *list);
const char *CxPropListIterPeekKey(CxPropListIter iterator);
const char *CxPropListIterPeekVal(CxPropListIter iterator);
char *CxPropListIterCopyKey(CxPropListIter iterator);
char *CxPropListIterCopyVal(CxPropListIter iterator);
int CxPropListIterHasNext(CxPropListIter iterator);
CxPropListIter CxPropListIterNext(CxPropListIter iterator);
int cxPropListHasCapacity(CxPropList *list, std::int32_t count);
int cxPropListIndexValid(const CxPropList *list, std::int32_t index);
std::int32_t cxPropListFindKey(const CxPropList *list, const char *key);
