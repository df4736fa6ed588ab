// The agent's containers: a pool of fixed-size elements, a list of element copies and a hash table
// of payloads under 64-bit keys, both kept in a pool. None of them locks.
#pragma once

#include <stdint.h>

struct ArenaBlock;

// Pool of fixed-size elements handed out from chained, zero-filled blocks.
typedef struct Arena {
  int elemSize;       // requested size rounded up to a multiple of 4
  int elemsPerBlock;
  ArenaBlock *firstBlock;
  ArenaBlock *currentBlock;
  int usedInCurrent;  // slots of the current block handed out so far
  void *freeList;     // most recently freed element, NULL when none
  ArenaBlock *iterBlock;  // NULL: the next walk starts at the first block
  int iterIndex;
  int slotSize;       // bytes from one slot to the next, aligned for pointers and 64-bit values
} Arena;

Arena *initArena(int elemSize, int elemsPerBlock);
void *newArenaElement(Arena *arena);
void deleteArenaElement(Arena *arena, void *element);
void deleteArena(Arena *arena);
void *findArenaNextActiveElement(Arena *arena, int restart);
int cleanArenaSpace(Arena *arena);

struct ListNode;

// Ordered list of copies of elemSize-byte elements.
typedef struct List {
  int count;
  int elemSize;
  Arena *arena;
  ListNode *head;
  ListNode *tail;
} List;

List *createList(int elemSize);
void deleteList(List *list);
int entries(List *list);
// 0, or 2 when out of memory (the list unchanged).
int append(List *list, void *element);
// The first element for NULL, else the one after element; NULL at the end.
void *getNext(List *list, void *element);
// 0 removed the first element with the same bytes; 4 none.
int listRemove(List *list, void *element);
// Stable sort: b ends before a only when compare(a, b) > 0.
void listSort(List *list, int (*compare)(void *, void *));

struct HashSlot;

typedef struct HashTable {
  Arena *arena;
  HashSlot **buckets;
  int elemSize;
  int nBuckets;
  int multi;  // non-zero: several payloads may share a key
  int count;
} HashTable;

typedef int (*HtMatch)(void *payload, void *value);

HashTable *initHashTable(int elemSize, int nBuckets, int multi);
void *addHtElement(HashTable *table, uint64_t key);
void *findHtElement(HashTable *table, uint64_t key, void *value, HtMatch match);
void *deleteHtElement(HashTable *table, uint64_t key, void *value, HtMatch match);
void *findHtNextElement(HashTable *table, int restart);
int getHtElementsNum(HashTable *table);
int resetHashTable(HashTable *table);
void deleteHashTable(HashTable *table);
