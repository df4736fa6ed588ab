// Tests of the element pool, the list and the hash table.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent/common/utility/zyl_containers.h"

namespace {

// Checks the pool, the list and the hash table through their calls, and reads some of their fields
// to see how memory is reused. A list takes its nodes from an Arena of its own, so counting that
// arena's blocks shows whether removed nodes are used again or new memory is taken. List contents
// are compared by walking from head to tail and copying the values out.
int blocksOf(Arena *arena) {
  int n = 0;
  // The first bytes of each block hold the pointer to the next block.
  for (ArenaBlock *block = arena->firstBlock; block != nullptr; block = *reinterpret_cast<ArenaBlock **>(block))
    ++n;
  return n;
}

std::vector<int> values(List *list) {
  std::vector<int> out;
  // A null element starts the walk at the head, and passing the last result moves on by one.
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
    int v;
    memcpy(&v, e, sizeof v);
    out.push_back(v);
  }
  return out;
}

void appendInt(List *list, int v) { ASSERT_EQ(append(list, &v), 0); }

TEST(ArenaTest, SizesAreRoundedAndSlotsAligned) {
  // Elements of 5 bytes are rounded up to 8, with 3 slots to a block.
  Arena *arena = initArena(5, 3);
  ASSERT_NE(arena, nullptr);
  EXPECT_EQ(arena->elemSize, 8);
  // Seven elements need three blocks: 3 + 3 + 1.
  for (int i = 0; i < 7; ++i) {
    void *e = newArenaElement(arena);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % alignof(void *), 0u);
  }
  EXPECT_EQ(blocksOf(arena), 3);
  EXPECT_EQ(cleanArenaSpace(arena), 0);
  // Cleaning keeps one block for further use and leaves no element active.
  EXPECT_EQ(blocksOf(arena), 1);
  EXPECT_EQ(findArenaNextActiveElement(arena, 1), nullptr);
  deleteArena(arena);
  Arena *eight = initArena(8, 2);
  EXPECT_EQ(eight->elemSize, 8);
  deleteArena(eight);
}

TEST(ArenaTest, FreedSlotsComeBackLastFirstAndWalksRestart) {
  Arena *arena = initArena(4, 4);
  void *e[4];
  for (auto &p : e) p = newArenaElement(arena);
  // Fills the slot with ones, so that the zero seen when it is taken again must come from the
  // pool.
  memset(e[1], 0xff, 4);
  deleteArenaElement(arena, e[1]);
  deleteArenaElement(arena, e[2]);
  // Walk in pool order, skipping freed slots.
  EXPECT_EQ(findArenaNextActiveElement(arena, 1), e[0]);
  // A second argument of 1 starts the walk over; 0 carries on from the last element found.
  EXPECT_EQ(findArenaNextActiveElement(arena, 0), e[3]);
  EXPECT_EQ(findArenaNextActiveElement(arena, 0), nullptr);
  EXPECT_EQ(findArenaNextActiveElement(arena, 0), e[0]);  // starts again after the end
  void *again = newArenaElement(arena);
  // e[2] was freed last and comes back first, then e[1].
  EXPECT_EQ(again, e[2]);
  EXPECT_EQ(newArenaElement(arena), e[1]);
  EXPECT_EQ(*static_cast<int *>(e[1]), 0);  // zero-filled when taken
  EXPECT_EQ(blocksOf(arena), 1);
  deleteArena(arena);
}

TEST(ListTest, KeepsExactCopiesAndReusesNodesWithoutNewBlocks) {
  List *list = createList(5);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->elemSize, 5);
  EXPECT_EQ(list->arena->elemSize % 4, 0);
  char five[5] = {'a', 'b', 'c', 'd', 'e'};
  // The first block holds exactly 50 nodes, so the 51st append takes a second one.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(append(list, five), 0);
  EXPECT_EQ(blocksOf(list->arena), 1);
  ASSERT_EQ(append(list, five), 0);
  EXPECT_EQ(blocksOf(list->arena), 2);
  EXPECT_EQ(memcmp(getNext(list, nullptr), five, 5), 0);
  for (int i = 0; i < 51; ++i) ASSERT_EQ(listRemove(list, five), 0);
  EXPECT_EQ(entries(list), 0);
  // 4 means that no equal element was found.
  EXPECT_EQ(listRemove(list, five), 4);
  // 100 nodes fill the two existing blocks exactly, so a third would mean that freed nodes were
  // not reused.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(append(list, five), 0);
  EXPECT_EQ(blocksOf(list->arena), 2);
  deleteList(list);
}

TEST(ListTest, RemovalKeepsHeadAndTailRight) {
  List *list = createList(sizeof(int));
  EXPECT_EQ(getNext(list, nullptr), nullptr);
  int one = 1;
  EXPECT_EQ(getNext(list, &one), nullptr);  // empty list: nothing is read through the pointer
  for (int v : {1, 2, 3}) appendInt(list, v);
  int three = 3;
  // Removes the tail. If the tail were not moved back to 2, the next append would be linked to a
  // freed node and 4 would be missing from the walk.
  EXPECT_EQ(listRemove(list, &three), 0);
  appendInt(list, 4);
  EXPECT_EQ(values(list), (std::vector<int>{1, 2, 4}));
  for (int v : {1, 2, 4}) EXPECT_EQ(listRemove(list, &v), 0);
  EXPECT_EQ(list->head, nullptr);
  EXPECT_EQ(list->tail, nullptr);
  appendInt(list, 9);
  EXPECT_EQ(values(list), (std::vector<int>{9}));
  // Equal values: the one nearest the head goes first.
  appendInt(list, 7);
  appendInt(list, 9);
  int nine = 9;
  // The list is 9, 7, 9 here, so the result 7, 9 shows that the first 9 went.
  EXPECT_EQ(listRemove(list, &nine), 0);
  EXPECT_EQ(values(list), (std::vector<int>{7, 9}));
  EXPECT_EQ(listRemove(list, &nine), 0);
  EXPECT_EQ(listRemove(list, &nine), 4);
  deleteList(list);
}

struct Pair {
  int key, tag;
};
// The difference cannot overflow, as the keys lie between 0 and 49.
int byKey(void *a, void *b) { return static_cast<Pair *>(a)->key - static_cast<Pair *>(b)->key; }
int compareInts(void *a, void *b) { return *static_cast<int *>(a) - *static_cast<int *>(b); }

TEST(ListTest, SortIsAscendingAndStable) {
  List *list = createList(sizeof(int));
  listSort(list, compareInts);  // empty
  for (int v : {3, 1, 2}) appendInt(list, v);
  listSort(list, compareInts);
  EXPECT_EQ(values(list), (std::vector<int>{1, 2, 3}));
  deleteList(list);

  List *pairs = createList(sizeof(Pair));
  // A fixed seed makes every run sort the same data.
  unsigned seed = 7;
  std::vector<Pair> expected;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // 3000 elements share 50 keys, so ties are common. The tag is the insertion order and shows
    // whether the sort kept it.
    Pair p = {static_cast<int>((seed >> 16) % 50), i};
    append(pairs, &p);
    expected.push_back(p);
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Pair &a, const Pair &b) { return a.key < b.key; });
  listSort(pairs, byKey);
  size_t i = 0;
  for (void *e = getNext(pairs, nullptr); e != nullptr; e = getNext(pairs, e), ++i) {
    ASSERT_EQ(static_cast<Pair *>(e)->key, expected[i].key);
    ASSERT_EQ(static_cast<Pair *>(e)->tag, expected[i].tag);
  }
  // Catches elements lost in sorting, which the loop alone would not notice.
  EXPECT_EQ(i, expected.size());
  deleteList(pairs);
}

// Gives nonzero for a match, unlike the sort comparators, where 0 means equal.
int sameTag(void *payload, void *value) {
  return static_cast<Pair *>(payload)->tag == static_cast<Pair *>(value)->tag;
}

TEST(HashTableTest, SingleAndMultiKeys) {
  HashTable *single = initHashTable(sizeof(Pair), 7, 0);
  ASSERT_NE(single, nullptr);
  void *a = addHtElement(single, 42);
  // With one element per key, the second add returns the element already there.
  void *b = addHtElement(single, 42);
  EXPECT_EQ(a, b);
  EXPECT_EQ(getHtElementsNum(single), 1);
  EXPECT_NE(deleteHtElement(single, 42, nullptr, nullptr), nullptr);
  EXPECT_EQ(findHtElement(single, 42, nullptr, nullptr), nullptr);
  deleteHashTable(single);

  HashTable *multi = initHashTable(sizeof(Pair), 7, 1);
  // The key uses the top bit and the lowest one, so cutting it to 32 bits or treating it as signed
  // could go wrong here.
  Pair *first = static_cast<Pair *>(addHtElement(multi, 0x8000000000000001ULL));
  *first = {1, 10};
  Pair *second = static_cast<Pair *>(addHtElement(multi, 0x8000000000000001ULL));
  *second = {1, 20};
  EXPECT_NE(first, second);
  EXPECT_EQ(getHtElementsNum(multi), 2);
  // Without a value to compare, the element added last is found first.
  EXPECT_EQ(findHtElement(multi, 0x8000000000000001ULL, nullptr, nullptr), second);
  Pair want = {1, 10};
  EXPECT_EQ(findHtElement(multi, 0x8000000000000001ULL, &want, nullptr), first);  // by bytes
  // The key differs from the stored one, so a comparison by bytes would fail; sameTag looks at the
  // tag alone.
  Pair tagOnly = {0, 20};
  EXPECT_EQ(findHtElement(multi, 0x8000000000000001ULL, &tagOnly, sameTag), second);
  // With several elements allowed per key, a delete that names no value is refused and removes
  // nothing.
  EXPECT_EQ(deleteHtElement(multi, 0x8000000000000001ULL, nullptr, nullptr), nullptr);
  EXPECT_EQ(getHtElementsNum(multi), 2);
  EXPECT_NE(deleteHtElement(multi, 0x8000000000000001ULL, &tagOnly, sameTag), nullptr);
  EXPECT_EQ(findHtElement(multi, 0x8000000000000001ULL, nullptr, nullptr), first);
  EXPECT_EQ(findHtNextElement(multi, 1), first);
  EXPECT_EQ(findHtNextElement(multi, 0), nullptr);
  EXPECT_EQ(resetHashTable(multi), 0);
  EXPECT_EQ(getHtElementsNum(multi), 0);
  EXPECT_EQ(findHtElement(multi, 0x8000000000000001ULL, nullptr, nullptr), nullptr);
  deleteHashTable(multi);
  // A table of size 0 is refused with null.
  EXPECT_EQ(initHashTable(4, 0, 0), nullptr);
}

}  // namespace
