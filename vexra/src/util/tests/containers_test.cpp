// Tests of the container members: the string members as they are, the members of the toolkit's
// records over small stand-ins of the core's element functions that count references and copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/vxr_object_containers.h"
#include "vexra/src/util/vxr_string_containers.h"

// Stand-ins of the core's records: only what the element functions look at.
struct VxrObject {
  // A plain number that acquire and release move. Nothing is destroyed at 0, so the tests can use
  // local objects and read the count after a release.
  int refs;
  // Not compared by VxrAreObjectsEqual, so two objects may share a name and still differ.
  std::string name;
};
struct VxrObjCfg {
  int refs;
};
// Carries no count, as the class map stores bare pointers.
struct VxrObjClass {
  int id;
};
struct VxrParm {
  int value;
};

namespace {
// Every VxrCopyParm and VxrFreeParm call counts here; equal totals mean that no copy was left
// behind or freed twice.
int g_parmCopies = 0;
int g_parmFrees = 0;
}  // namespace

VxrObject *vxrIntlAcquireObject(VxrObject *o) {
  ++o->refs;
  return o;
}
void vxrIntlReleaseObject(VxrObject *o) { --o->refs; }
// Equality is identity: the address decides, not the content.
int VxrAreObjectsEqual(VxrObject *a, VxrObject *b) { return a == b ? 1 : 0; }
VxrObjCfg *vxrIntlAcquireObjCfg(VxrObjCfg *c) {
  ++c->refs;
  return c;
}
void vxrIntlReleaseObjCfg(VxrObjCfg *c) { --c->refs; }
// The copy comes from new, so it must go back through VxrFreeParm and not through NysMemoryFree.
VxrParm *VxrCopyParm(const VxrParm *p) {
  ++g_parmCopies;
  return new VxrParm{p->value};
}
void VxrFreeParm(VxrParm *p) {
  ++g_parmFrees;
  delete p;
}
// Gives 1 for equal values, unlike the strcmp convention where equal is 0.
int VxrCmpParms(const VxrParm *a, const VxrParm *b) { return a->value == b->value ? 1 : 0; }

namespace {

// The elements of a string member in iteration order, each handed out as a copy.
template <class Iter, class Next, class Get>
std::vector<std::string> strings(Iter it, Next next, Get get) {
  std::vector<std::string> out;
  // A null iterator stands both for an empty container and for the end.
  for (; it != nullptr; it = next(it)) {
    char *s = get(it);
    // A missing value gets its own text so that it cannot pass for an empty string.
    out.emplace_back(s == nullptr ? "<null>" : s);
    // The vector holds its own copy by now, so the one handed out can go.
    NysMemoryFree(s);
  }
  return out;
}

std::vector<std::string> groupItems(VxrStringGroup *g) {
  return strings(VxrStringGroupIterator(g), VxrStringGroupIterNext, VxrStringGroupIterGet);
}
std::vector<std::string> listItems(VxrStringList *l) {
  return strings(VxrStringListIterator(l), VxrStringListIterNext, VxrStringListIterGet);
}
std::vector<std::string> mapKeys(VxrStringToStringMap *m) {
  return strings(VxrStringToStringMapIterator(m), VxrStringToStringMapIterNext, VxrStringToStringMapIterGetKey);
}
std::vector<std::string> mapValues(VxrStringToStringMap *m) {
  return strings(VxrStringToStringMapIterator(m), VxrStringToStringMapIterNext, VxrStringToStringMapIterGetVal);
}

using V = std::vector<std::string>;

TEST(VxrStringGroup, RefusesDuplicatesAndKeepsInsertionOrder) {
  VxrStringGroup *g = VxrAllocStringGroup();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(VxrStringGroupAdd(g, "b"), 1);
  EXPECT_EQ(VxrStringGroupAdd(g, "a"), 1);
  // The refused second "b" must not move the first one either, which the order check below
  // confirms.
  EXPECT_EQ(VxrStringGroupAdd(g, "b"), 0);
  EXPECT_EQ(VxrStringGroupAdd(g, "B"), 1);  // case counts
  EXPECT_EQ(VxrStringGroupAdd(g, nullptr), 0);
  EXPECT_EQ(VxrStringGroupAdd(nullptr, "x"), 0);
  EXPECT_EQ(groupItems(g), (V{"b", "a", "B"}));
  EXPECT_NE(VxrStringGroupGetLink(g, "a"), nullptr);
  EXPECT_EQ(VxrStringGroupRem(g, "a"), 1);
  EXPECT_EQ(VxrStringGroupRem(g, "a"), 0);
  EXPECT_EQ(VxrStringGroupGetLink(g, "a"), nullptr);
  EXPECT_EQ(groupItems(g), (V{"b", "B"}));
  VxrFreeStringGroup(g);
  VxrFreeStringGroup(nullptr);
}

TEST(VxrStringGroup, TheElementIsACopy) {
  char text[] = "mutable";
  VxrStringGroup *g = vxrIntlAllocStringGroup();
  vxrIntlStringGroupAdd(g, text);
  // Changing the caller's array after the add shows whether the group kept the pointer or the
  // text.
  text[0] = 'X';
  EXPECT_EQ(groupItems(g), (V{"mutable"}));
  char *a = vxrIntlStringGroupIterGet(vxrIntlStringGroupIterator(g));
  char *b = vxrIntlStringGroupIterGet(vxrIntlStringGroupIterator(g));
  EXPECT_NE(a, b);  // each get is a new copy
  NysMemoryFree(a);
  NysMemoryFree(b);
  vxrIntlFreeStringGroup(g);
}

TEST(VxrStringGroup, RemovingTheOnlyElementThroughTheIteratorEmptiesIt) {
  VxrStringGroup *g = VxrAllocStringGroup();
  VxrStringGroupAdd(g, "only");
  // Removal through an iterator returns the following element, and here there is none.
  EXPECT_EQ(VxrStringGroupIterRem(VxrStringGroupIterator(g)), nullptr);
  // Both ends must be cleared; a last that still named the removed node would mislead a later
  // append.
  EXPECT_EQ(g->first, nullptr);
  EXPECT_EQ(g->last, nullptr);
  EXPECT_EQ(VxrStringGroupIterator(g), nullptr);
  EXPECT_EQ(VxrStringGroupIterHasNext(nullptr), 0);
  EXPECT_EQ(VxrStringGroupIterGet(nullptr), nullptr);
  EXPECT_EQ(VxrStringGroupIterNext(nullptr), nullptr);
  VxrFreeStringGroup(g);
}

TEST(VxrStringList, DuplicatesCountAndIndex) {
  VxrStringList *l = VxrAllocStringList();
  EXPECT_EQ(VxrStringListAppend(l, "x"), 1);
  EXPECT_EQ(VxrStringListAppend(l, "x"), 1);
  EXPECT_EQ(VxrStringListAppend(l, "y"), 1);
  EXPECT_EQ(l->count, 3);
  // The text is the list's own and is not freed here. Valid indexes run from 0 to count - 1; the
  // two calls below step just outside that range.
  EXPECT_STREQ(VxrStringListGetIndex(l, l->count - 1), "y");
  EXPECT_EQ(VxrStringListGetIndex(l, l->count), nullptr);
  EXPECT_EQ(VxrStringListGetIndex(l, -1), nullptr);
  EXPECT_EQ(VxrStringListGetIndex(nullptr, 0), nullptr);
  // The return value is the count that remains: one of the two "x" entries goes, and 3 becomes 2.
  EXPECT_EQ(VxrStringListRemLink(l, VxrStringListGetLink(l, "x")), 2);
  EXPECT_EQ(listItems(l), (V{"x", "y"}));
  // Without a link nothing is removed, and the unchanged count comes back.
  EXPECT_EQ(VxrStringListRemLink(l, nullptr), 2);
  VxrFreeStringList(l);
}

TEST(VxrStringList, RemovalDuringIteration) {
  VxrStringList *l = VxrAllocStringList();
  // The drops cover a middle element, two neighbours in a row and the tail.
  for (const char *s : {"keep1", "drop", "keep2", "drop", "drop"}) VxrStringListAppend(l, s);
  // The header has no step, because the body either removes or advances. Removal already returns
  // the successor, so a further step would skip an element, and stepping from the old iterator
  // would use a removed node.
  for (VxrStringListIter it = VxrStringListIterator(l); VxrStringListIterHasNext(it);) {
    char *s = VxrStringListIterGet(it);
    bool drop = std::strcmp(s, "drop") == 0;
    NysMemoryFree(s);
    it = drop ? VxrStringListIterRem(it) : VxrStringListIterNext(it);
  }
  EXPECT_EQ(listItems(l), (V{"keep1", "keep2"}));
  EXPECT_EQ(l->count, 2);
  // Iteration checks the forward links; this checks that the backward link was joined over the
  // removed nodes as well.
  EXPECT_EQ(l->last->prev, l->first);
  VxrFreeStringList(l);
}

// The sort passes the addresses of elements, as qsort does, so each argument is a pointer to a
// char pointer and needs one more dereference before strcmp.
int compareStrings(const void *a, const void *b) {
  return std::strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

TEST(VxrStringList, SortMovesElementsBetweenNodesThatStayInPlace) {
  VxrStringList *l = VxrAllocStringList();
  VxrSortStringList(l, compareStrings);  // empty: nothing happens
  for (const char *s : {"b", "a", "c"}) VxrStringListAppend(l, s);
  // The node addresses are recorded before and after the sort. Equal sequences together with the
  // new text order show that the elements moved and the nodes did not, so an iterator held over a
  // sort stays on its position.
  std::vector<VxrStringListIter> nodes;
  for (VxrStringListIter it = l->first; it != nullptr; it = it->next) nodes.push_back(it);
  VxrSortStringList(l, compareStrings);
  EXPECT_EQ(listItems(l), (V{"a", "b", "c"}));
  std::vector<VxrStringListIter> after;
  for (VxrStringListIter it = l->first; it != nullptr; it = it->next) after.push_back(it);
  EXPECT_EQ(after, nodes);
  // A missing comparison function must be tolerated; the resulting order is not checked.
  VxrSortStringList(l, nullptr);
  VxrFreeStringList(l);
}

TEST(VxrStringList, CopyIsIndependent) {
  VxrStringList *l = VxrAllocStringList();
  VxrStringListAppend(l, "one");
  VxrStringListAppend(l, "two");
  VxrStringList *c = VxrCopyStringList(l);
  // The source is freed before the copy is read, so a node or text shared by both would no longer
  // be valid below.
  VxrFreeStringList(l);
  EXPECT_EQ(listItems(c), (V{"one", "two"}));
  EXPECT_EQ(c->count, 2);
  EXPECT_EQ(VxrCopyStringList(nullptr), nullptr);
  VxrFreeStringList(c);
}

TEST(VxrStringToStringMap, PutKeepsAnExistingKeysPlace) {
  VxrStringToStringMap *m = VxrAllocStringToStringMap();
  EXPECT_EQ(VxrStringToStringMapPut(m, "a", "x"), 1);
  EXPECT_EQ(VxrStringToStringMapPut(m, "b", "1"), 1);
  EXPECT_EQ(VxrStringToStringMapPut(m, "A", "upper"), 1);
  // A second put on "a" changes its value from x to y but leaves the key in first place; "A" is
  // another key, as case counts.
  EXPECT_EQ(VxrStringToStringMapPut(m, "a", "y"), 1);
  // A NULL value is a legal entry, while a NULL key is refused by the next call.
  EXPECT_EQ(VxrStringToStringMapPut(m, "n", nullptr), 1);
  EXPECT_EQ(VxrStringToStringMapPut(m, nullptr, "v"), 0);
  EXPECT_EQ(mapKeys(m), (V{"a", "b", "A", "n"}));
  EXPECT_EQ(mapValues(m), (V{"y", "1", "upper", "<null>"}));
  char *v = VxrStringToStringMapGet(m, "a");
  EXPECT_STREQ(v, "y");
  NysMemoryFree(v);
  EXPECT_EQ(VxrStringToStringMapGet(m, "n"), nullptr);
  // A peek sees the map's own text, the same as a get without the copy.
  const char *own = vxrIntlStringToStringMapPeek(m, "a");
  EXPECT_STREQ(own, "y");
  // The same address twice shows that a peek copies nothing, so its result must not be freed.
  EXPECT_EQ(vxrIntlStringToStringMapPeek(m, "a"), own);
  EXPECT_EQ(vxrIntlStringToStringMapPeek(m, "n"), nullptr);
  EXPECT_EQ(vxrIntlStringToStringMapPeek(m, "z"), nullptr);
  EXPECT_EQ(vxrIntlStringToStringMapPeek(nullptr, "a"), nullptr);
  // A peek gives NULL both for "n", which holds no value, and for the absent "z"; the key test
  // tells them apart.
  EXPECT_EQ(VxrStringToStringMapHasKey(m, "n"), 1);
  EXPECT_EQ(VxrStringToStringMapHasKey(m, "z"), 0);
  VxrStringToStringMapRem(m, "b");
  // Removing an absent key is harmless, and the remaining keys keep their order.
  VxrStringToStringMapRem(m, "absent");
  EXPECT_EQ(mapKeys(m), (V{"a", "A", "n"}));

  VxrStringToStringMap *c = VxrCopyStringToStringMap(m);
  // The node is taken out of the source after the copy was made, so the copy must still list all
  // three keys and their values, the NULL one included.
  vxrIntlStringToStringMapRemNode(m, vxrIntlStringToStringMapGetNode(m, "a"));
  EXPECT_EQ(mapKeys(m), (V{"A", "n"}));
  EXPECT_EQ(mapKeys(c), (V{"a", "A", "n"}));
  EXPECT_EQ(mapValues(c), (V{"y", "upper", "<null>"}));
  VxrFreeStringToStringMap(m);
  VxrFreeStringToStringMap(c);
}

TEST(VxrListenerGroup, HoldsOneReferencePerListenerByIdentity) {
  // The starting count of 1 is the test's own reference, which must be all that is left once the
  // group is gone.
  VxrObject a{1, "h"};
  VxrObject b{1, "h"};  // same name, another object
  VxrListenerGroup *g = VxrAllocListenerGroup();
  EXPECT_EQ(VxrListenerGroupAdd(g, &a), 1);
  EXPECT_EQ(VxrListenerGroupAdd(g, &a), 0);
  EXPECT_EQ(VxrListenerGroupAdd(g, &b), 1);
  // One reference is the test's and one the group's; the refused second add must not have kept
  // another.
  EXPECT_EQ(a.refs, 2);
  EXPECT_EQ(b.refs, 2);
  VxrObject *got = VxrListenerGroupIterGet(VxrListenerGroupIterator(g));
  EXPECT_EQ(got, &a);
  EXPECT_EQ(a.refs, 3);  // a new reference for the caller
  vxrIntlReleaseObject(got);
  // Passing &b must remove b and not the equally named a, and the group's reference goes with it.
  EXPECT_EQ(VxrListenerGroupRem(g, &b), 1);
  EXPECT_EQ(b.refs, 1);
  VxrFreeListenerGroup(g);
  EXPECT_EQ(a.refs, 1);
}

TEST(VxrStringToObjMap, ValuesAreCountedReferences) {
  VxrObject x{1, "x"};
  VxrObject y{1, "y"};
  VxrStringToObjMap *m = VxrAllocStringToObjMap();
  VxrStringToObjMapPut(m, "k", &x);
  VxrStringToObjMapPut(m, "k", &y);  // replaces: x given back
  EXPECT_EQ(x.refs, 1);
  EXPECT_EQ(y.refs, 2);
  VxrObject *got = VxrStringToObjMapGet(m, "k");
  EXPECT_EQ(got, &y);
  EXPECT_EQ(y.refs, 3);
  vxrIntlReleaseObject(got);
  // Both maps now hold y: 1 for the test, 1 for the source and 1 for the copy make 3. Freeing both
  // maps brings the count back to 1.
  VxrStringToObjMap *c = VxrCopyStringToObjMap(m);
  EXPECT_EQ(y.refs, 3);
  VxrFreeStringToObjMap(m);
  VxrFreeStringToObjMap(c);
  EXPECT_EQ(y.refs, 1);
}

TEST(VxrStringToObjCfgMap, NodesAreCountedReferences) {
  VxrObjCfg cfg{1};
  VxrStringToObjCfgMap *m = VxrAllocStringToObjCfgMap();
  VxrStringToObjCfgMapPut(m, "a.b", &cfg);
  EXPECT_EQ(cfg.refs, 2);
  // Removing the entry gives back the map's reference, so the count falls from 2 to 1 before the
  // map itself is freed.
  VxrStringToObjCfgMapRem(m, "a.b");
  EXPECT_EQ(cfg.refs, 1);
  VxrFreeStringToObjCfgMap(m);
}

TEST(VxrStringToObjClassMap, ClassesAreHandedAroundUncounted) {
  VxrObjClass cls{7};
  VxrStringToObjClassMap *m = VxrAllocStringToObjClassMap();
  VxrStringToObjClassMapPut(m, "vxr_basiclogger", &cls);
  // Get and iteration hand out the stored pointer itself, so the caller has nothing to release.
  EXPECT_EQ(VxrStringToObjClassMapGet(m, "vxr_basiclogger"), &cls);
  EXPECT_EQ(VxrStringToObjClassMapIterGetVal(VxrStringToObjClassMapIterator(m)), &cls);
  // cls is a local variable, so freeing the map must leave its values alone.
  VxrFreeStringToObjClassMap(m);
  EXPECT_EQ(cls.id, 7);
}

TEST(VxrParmList, CopiesInAndOutAndComparesByValue) {
  // The counters are global and are reset so that the totals below belong to this test.
  g_parmCopies = g_parmFrees = 0;
  VxrParm p1{1};
  VxrParm p2{2};
  VxrParmList *l = VxrAllocParmList();
  VxrParmListAppend(l, &p1);
  VxrParmListAppend(l, &p2);
  EXPECT_EQ(g_parmCopies, 2);
  // A third object with p2's value, so the link can be found by value but not by address.
  VxrParm probe{2};
  VxrParmListIter link = VxrParmListGetLink(l, &probe);
  ASSERT_NE(link, nullptr);
  // The list holds its own copy of p2, made by the append.
  EXPECT_NE(link->element, &p2);
  EXPECT_EQ(VxrParmListGetIndex(l, 1)->value, 2);  // as stored, no copy
  // Neither the lookup nor the access by index made a copy, so the total is still 2.
  EXPECT_EQ(g_parmCopies, 2);
  // Unlike the access by index, a get through the iterator makes a copy that the caller must free.
  VxrParm *out = VxrParmListIterGet(link);
  EXPECT_EQ(out->value, 2);
  VxrFreeParm(out);
  VxrParmList *c = VxrCopyParmList(l);
  EXPECT_EQ(c->count, 2);
  VxrFreeParmList(l);
  VxrFreeParmList(c);
  // The expected balance is 5 each: two appends, one get and two elements of the copied list,
  // against one free by the test and two per list.
  EXPECT_EQ(g_parmCopies, g_parmFrees);
}

}  // namespace
