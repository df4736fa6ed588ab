// Tests of PlainArray and ObjectArray: the shrink rule, index faults and ownership.
#include <gtest/gtest.h>

#include "scanner/features/feature_array.h"
#include "scanner/features/feature_string.h"

namespace {

using Features::kArrayBadIndex;
using Features::kArrayOk;
using Features::ObjectArray;
using Features::PlainArray;
using Features::String;

TEST(FeaturesArrayTest, CapacityFollowsPowersOfTwoAndShrinksBelowHalf) {
  struct Step {
    int length;
    int capacity;
  };
  // Each length is set after the one before it.
  const Step steps[] = {{3, 4}, {1, 1}, {2, 2}, {5, 8}, {4, 8}, {3, 4}, {2, 4},
                        {0, 0}, {8, 8}, {4, 8}, {9, 16}, {17, 32}};
  PlainArray<int> array;
  EXPECT_EQ(array.capacity(), 0);
  // When the block changes, its capacity becomes the smallest power of two that holds the length,
  // and 0 for length 0. A block is kept while the length fits and is at least half the capacity:
  // from 8 slots, length 4 is exactly half and stays at 8, length 3 is below half and drops to 4,
  // and length 2 then stays at 4.
  for (const Step &s : steps) {
    SCOPED_TRACE(s.length);
    ASSERT_EQ(array.setLength(s.length), kArrayOk);
    EXPECT_EQ(array.length(), s.length);
    EXPECT_EQ(array.capacity(), s.capacity);
  }
  // A refused length changes nothing, so the 17 elements of the last step remain.
  EXPECT_EQ(array.setLength(-1), kArrayBadIndex);
  EXPECT_EQ(array.length(), 17);
}

TEST(FeaturesArrayTest, SlotsComingBackIntoUseAreZero) {
  PlainArray<int> array(4);
  for (int i = 0; i < 4; ++i) array[i] = i + 10;
  ASSERT_EQ(array.setLength(2), kArrayOk);  // keeps the block
  // Slots 2 and 3 held 12 and 13 before the cut, so growing back inside the same block has to
  // clear them; slot 1 stayed in use and keeps 11.
  ASSERT_EQ(array.setLength(4), kArrayOk);
  EXPECT_EQ(array[1], 11);
  EXPECT_EQ(array[2], 0);
  EXPECT_EQ(array[3], 0);
  ASSERT_EQ(array.setLength(9), kArrayOk);  // a new block
  for (int i = 4; i < 9; ++i) EXPECT_EQ(array[i], 0);
}

TEST(FeaturesArrayTest, AddAndRemoveKeepOrder) {
  PlainArray<const wchar_t *> names;
  const wchar_t *texts[] = {L"a", L"b", L"c", L"d"};
  for (int i = 0; i < 4; ++i) {
    int32_t index = -1;
    ASSERT_EQ(names.add(texts[i], &index), kArrayOk);
    EXPECT_EQ(index, i);
  }
  // With four elements the last valid index is 3, so the length itself is already outside.
  EXPECT_EQ(names.removeAt(4), kArrayBadIndex);
  EXPECT_EQ(names.removeAt(-1), kArrayBadIndex);
  ASSERT_EQ(names.removeAt(1), kArrayOk);
  ASSERT_EQ(names.length(), 3);
  EXPECT_STREQ(names[0], L"a");
  EXPECT_STREQ(names[1], L"c");
  EXPECT_STREQ(names[2], L"d");
  ASSERT_EQ(names.removeAt(2), kArrayOk);
  ASSERT_EQ(names.removeAt(0), kArrayOk);
  ASSERT_EQ(names.length(), 1);
  EXPECT_STREQ(names[0], L"c");
}

// The sanitizer build proves that every copy is deleted exactly once.
TEST(FeaturesArrayTest, ObjectArrayOwnsItsCopies) {
  ObjectArray<String> strings;
  String text("one");
  ASSERT_EQ(strings.add(text), kArrayOk);
  // The array took its copy in add, so changing the source afterwards leaves element 0 as "one".
  text.assign("changed");
  ASSERT_EQ(strings.add(String("two")), kArrayOk);
  ASSERT_EQ(strings.add(String("three")), kArrayOk);
  ASSERT_EQ(strings.length(), 3);
  EXPECT_STREQ(static_cast<const char *>(*strings[0]), "one");
  EXPECT_EQ(strings.removeAt(3), kArrayBadIndex);
  ASSERT_EQ(strings.removeAt(0), kArrayOk);
  ASSERT_EQ(strings.length(), 2);
  EXPECT_STREQ(static_cast<const char *>(*strings[0]), "two");
  EXPECT_STREQ(static_cast<const char *>(*strings[1]), "three");
  ASSERT_EQ(strings.add(String("four")), kArrayOk);
  EXPECT_EQ(strings[2]->length(), 4);

  // Constructing with a length makes slots with null items and no String objects, so item has to
  // be tested before it is dereferenced.
  ObjectArray<String> empty(2);
  EXPECT_EQ(empty.length(), 2);
  EXPECT_EQ(empty[0].item, nullptr);
}

}  // namespace
