// Declares and defines the named functions of a container member: every operation as a lock-free
// vxrIntl form and a Vxr form that runs it under the logging lock, plus the lock-free extras of
// each template. A member is declared once in a header (..._DECLARE) and defined once in a
// source file (..._DEFINE) from its template and element traits.
#pragma once

#include "vexra/src/util/vxr_container_templates.h"

// One operation in both forms.
#define VXR_PAIR_DECLARE(Ret, Words, Params) \
  Ret vxrIntl##Words Params;                 \
  Ret Vxr##Words Params;

// Params and Args bring their own parentheses, so Impl Args becomes a call and a parameter list
// with commas passes as one macro argument. The Vxr form only wraps the vxrIntl form, which keeps
// the two from drifting apart. Ret is named explicitly in locked<Ret> because a nullptr fallback
// would otherwise clash with the pointer type during deduction. Fallback is what the caller gets
// when the lock cannot be taken, and it equals the operation's own failure value:
// VxrStringGroupAdd answers 0 for that, for a duplicate and for lack of memory alike.
#define VXR_PAIR_DEFINE(Ret, Words, Params, Args, Impl, Fallback)                              \
  Ret vxrIntl##Words Params { return Impl Args; }                                              \
  Ret Vxr##Words Params {                                                                      \
    return vxr_detail::locked<Ret>(Fallback, [&]() -> Ret { return vxrIntl##Words Args; });    \
  }

// A void operation has no fallback: when the lock cannot be taken the body is skipped and the
// caller is not told. After such a VxrFreeStringList the list still exists unchanged, and after
// such a VxrStringToStringMapRem the entry is still there. The lambda captures the parameters by
// reference, which is sound because lockedVoid runs it before returning. The vxrIntl form does the
// work with no locking of its own, so its callers must hold the logging lock already.
#define VXR_PAIR_DEFINE_VOID(Words, Params, Args, Impl) \
  void vxrIntl##Words Params { Impl Args; }             \
  void Vxr##Words Params {                              \
    vxr_detail::lockedVoid([&] { vxrIntl##Words Args; }); \
  }

// Operations common to groups and lists (header type H, iterator I, traits T, ops O).
#define VXR_SEQUENCE_COMMON_DECLARE(Name, T)                                              \
  VXR_PAIR_DECLARE(Vxr##Name *, Alloc##Name, ())                                          \
  VXR_PAIR_DECLARE(void, Free##Name, (Vxr##Name * header))                                \
  VXR_PAIR_DECLARE(Vxr##Name##Iter, Name##Iterator, (Vxr##Name * header))                 \
  VXR_PAIR_DECLARE(int, Name##IterHasNext, (Vxr##Name##Iter node))                        \
  VXR_PAIR_DECLARE(T::Stored, Name##IterGet, (Vxr##Name##Iter node))                      \
  VXR_PAIR_DECLARE(Vxr##Name##Iter, Name##IterNext, (Vxr##Name##Iter node))               \
  VXR_PAIR_DECLARE(Vxr##Name##Iter, Name##IterRem, (Vxr##Name##Iter node))                \
  Vxr##Name##Iter Vxr##Name##GetLink(Vxr##Name *header, T::In element);

// IterHasNext tells whether the given node itself exists, not whether another follows, so a loop
// starts at Iterator, tests IterHasNext, uses IterGet and moves with IterNext. IterRem reads the
// successor before freeing the node: with a, b, c, removing b returns c, and the loop goes on from
// that result, never from b. What IterGet returns has passed through giveOut, so for strings it is
// a new copy the caller frees. Each Vxr call drops the lock on return, so hold it across a whole
// walk and use the vxrIntl forms. GetLink takes no lock despite its Vxr prefix.
#define VXR_SEQUENCE_COMMON_DEFINE(Name, T, O)                                                     \
  VXR_PAIR_DEFINE(Vxr##Name *, Alloc##Name, (), (), O::alloc, nullptr)                             \
  VXR_PAIR_DEFINE_VOID(Free##Name, (Vxr##Name * header), (header), O::free)                        \
  VXR_PAIR_DEFINE(Vxr##Name##Iter, Name##Iterator, (Vxr##Name * header), (header), O::iterator,    \
                  nullptr)                                                                         \
  VXR_PAIR_DEFINE(int, Name##IterHasNext, (Vxr##Name##Iter node), (node), O::iterHasNext, 0)       \
  VXR_PAIR_DEFINE(T::Stored, Name##IterGet, (Vxr##Name##Iter node), (node), O::iterGet, nullptr)   \
  VXR_PAIR_DEFINE(Vxr##Name##Iter, Name##IterNext, (Vxr##Name##Iter node), (node), O::iterNext,    \
                  nullptr)                                                                         \
  VXR_PAIR_DEFINE(Vxr##Name##Iter, Name##IterRem, (Vxr##Name##Iter node), (node), O::iterRem,      \
                  nullptr)                                                                         \
  Vxr##Name##Iter Vxr##Name##GetLink(Vxr##Name *header, T::In element) {                           \
    return O::getLink(header, element);                                                            \
  }

// Group member: 19 functions.
#define VXR_GROUP_DECLARE(Name, T)                                    \
  using Vxr##Name = vxr_detail::Group<T>;                             \
  using Vxr##Name##Iter = Vxr##Name::Node *;                          \
  VXR_SEQUENCE_COMMON_DECLARE(Name, T)                                \
  VXR_PAIR_DECLARE(int, Name##Add, (Vxr##Name * header, T::In element)) \
  VXR_PAIR_DECLARE(int, Name##Rem, (Vxr##Name * header, T::In element))

// The alias sits in an unnamed namespace, private to the defining source file, and also hides the
// comma in SequenceOps<H, T>, which would split a macro argument. T must be the traits type used
// in the declaration: SequenceOps recognises a group by comparing its header with Group<T>, and
// otherwise compiles code for a count that a group lacks. Add searches and appends within one hold
// of the lock, so two threads cannot both insert equal elements. Adding a, b, a returns 1, 1, 0
// and leaves a, b. Rem returns 1 only when it found an element.
#define VXR_GROUP_DEFINE(Name, T)                                                                  \
  namespace {                                                                                      \
  using Name##Ops = vxr_detail::SequenceOps<Vxr##Name, T>;                                         \
  }                                                                                                \
  VXR_SEQUENCE_COMMON_DEFINE(Name, T, Name##Ops)                                                   \
  VXR_PAIR_DEFINE(int, Name##Add, (Vxr##Name * header, T::In element), (header, element),          \
                  Name##Ops::add, 0)                                                               \
  VXR_PAIR_DEFINE(int, Name##Rem, (Vxr##Name * header, T::In element), (header, element),          \
                  Name##Ops::rem, 0)

// List member: 22 functions.
#define VXR_LIST_DECLARE(Name, T)                                                 \
  using Vxr##Name = vxr_detail::List<T>;                                          \
  using Vxr##Name##Iter = Vxr##Name::Node *;                                      \
  VXR_SEQUENCE_COMMON_DECLARE(Name, T)                                            \
  VXR_PAIR_DECLARE(Vxr##Name *, Copy##Name, (Vxr##Name * header))                 \
  VXR_PAIR_DECLARE(int, Name##Append, (Vxr##Name * header, T::In element))        \
  void VxrSort##Name(Vxr##Name *header, int (*compare)(const void *, const void *)); \
  T::Stored Vxr##Name##GetIndex(Vxr##Name *header, std::int32_t index);           \
  std::int32_t Vxr##Name##RemLink(Vxr##Name *header, Vxr##Name##Iter node);

// Copy appends each element through takeIn and, if one fails, frees the partial list and returns
// NULL. Sort runs compare under the lock, so compare must not call a locking Vxr function; for
// strings it receives the addresses of char * slots. Nodes stay put, so an iterator kept across a
// sort may show another element, and without memory the order is unchanged. GetIndex and RemLink
// take no lock. GetIndex returns the list's own element, not a copy: in x, y, z index 2 gives z
// and 3 gives NULL. RemLink returns the remaining count, unchanged for another list's node.
#define VXR_LIST_DEFINE(Name, T)                                                                   \
  namespace {                                                                                      \
  using Name##Ops = vxr_detail::SequenceOps<Vxr##Name, T>;                                         \
  }                                                                                                \
  VXR_SEQUENCE_COMMON_DEFINE(Name, T, Name##Ops)                                                   \
  VXR_PAIR_DEFINE(Vxr##Name *, Copy##Name, (Vxr##Name * header), (header), Name##Ops::copy,        \
                  nullptr)                                                                         \
  VXR_PAIR_DEFINE(int, Name##Append, (Vxr##Name * header, T::In element), (header, element),       \
                  Name##Ops::append, 0)                                                            \
  void VxrSort##Name(Vxr##Name *header, int (*compare)(const void *, const void *)) {              \
    vxr_detail::lockedVoid([&] { Name##Ops::sort(header, compare); });                             \
  }                                                                                                \
  T::Stored Vxr##Name##GetIndex(Vxr##Name *header, std::int32_t index) {                           \
    return Name##Ops::getIndex(header, index);                                                     \
  }                                                                                                \
  std::int32_t Vxr##Name##RemLink(Vxr##Name *header, Vxr##Name##Iter node) {                       \
    return Name##Ops::remLink(header, node);                                                       \
  }

// Map member: 26 functions.
#define VXR_MAP_DECLARE(Name, T)                                                             \
  using Vxr##Name = vxr_detail::Map<T>;                                                      \
  using Vxr##Name##Iter = Vxr##Name::Node *;                                                 \
  VXR_PAIR_DECLARE(Vxr##Name *, Alloc##Name, ())                                             \
  VXR_PAIR_DECLARE(Vxr##Name *, Copy##Name, (Vxr##Name * map))                               \
  VXR_PAIR_DECLARE(void, Free##Name, (Vxr##Name * map))                                      \
  VXR_PAIR_DECLARE(int, Name##Put, (Vxr##Name * map, const char *key, T::In value))          \
  VXR_PAIR_DECLARE(T::Stored, Name##Get, (Vxr##Name * map, const char *key))                 \
  VXR_PAIR_DECLARE(void, Name##Rem, (Vxr##Name * map, const char *key))                      \
  VXR_PAIR_DECLARE(int, Name##HasKey, (Vxr##Name * map, const char *key))                    \
  VXR_PAIR_DECLARE(Vxr##Name##Iter, Name##Iterator, (Vxr##Name * map))                       \
  VXR_PAIR_DECLARE(int, Name##IterHasNext, (Vxr##Name##Iter node))                           \
  VXR_PAIR_DECLARE(Vxr##Name##Iter, Name##IterNext, (Vxr##Name##Iter node))                  \
  VXR_PAIR_DECLARE(char *, Name##IterGetKey, (Vxr##Name##Iter node))                         \
  VXR_PAIR_DECLARE(T::Stored, Name##IterGetVal, (Vxr##Name##Iter node))                      \
  Vxr##Name##Iter vxrIntl##Name##GetNode(Vxr##Name *map, const char *key);                   \
  void vxrIntl##Name##RemNode(Vxr##Name *map, Vxr##Name##Iter node);

// Put on an existing key takes the new value in before releasing the old, so a failure keeps the
// old value, and the entry keeps its place: putting a=1, b=2, a=3 iterates as a=3, b=2. A NULL
// value is stored as such, so Get returns NULL while HasKey returns 1. IterGetKey returns a new
// copy that the caller frees. There is no IterRem, so fetch IterNext before removing the current
// entry. GetNode and RemNode exist only as vxrIntl forms, for callers holding the lock; RemNode
// ignores a node owned by another map.
#define VXR_MAP_DEFINE(Name, T)                                                                    \
  namespace {                                                                                      \
  using Name##Ops = vxr_detail::MapOps<T>;                                                         \
  }                                                                                                \
  VXR_PAIR_DEFINE(Vxr##Name *, Alloc##Name, (), (), Name##Ops::alloc, nullptr)                     \
  VXR_PAIR_DEFINE(Vxr##Name *, Copy##Name, (Vxr##Name * map), (map), Name##Ops::copy, nullptr)     \
  VXR_PAIR_DEFINE_VOID(Free##Name, (Vxr##Name * map), (map), Name##Ops::free)                      \
  VXR_PAIR_DEFINE(int, Name##Put, (Vxr##Name * map, const char *key, T::In value),                 \
                  (map, key, value), Name##Ops::put, 0)                                            \
  VXR_PAIR_DEFINE(T::Stored, Name##Get, (Vxr##Name * map, const char *key), (map, key),            \
                  Name##Ops::get, nullptr)                                                         \
  VXR_PAIR_DEFINE_VOID(Name##Rem, (Vxr##Name * map, const char *key), (map, key), Name##Ops::rem)  \
  VXR_PAIR_DEFINE(int, Name##HasKey, (Vxr##Name * map, const char *key), (map, key),               \
                  Name##Ops::hasKey, 0)                                                            \
  VXR_PAIR_DEFINE(Vxr##Name##Iter, Name##Iterator, (Vxr##Name * map), (map), Name##Ops::iterator,  \
                  nullptr)                                                                         \
  VXR_PAIR_DEFINE(int, Name##IterHasNext, (Vxr##Name##Iter node), (node), Name##Ops::iterHasNext,  \
                  0)                                                                               \
  VXR_PAIR_DEFINE(Vxr##Name##Iter, Name##IterNext, (Vxr##Name##Iter node), (node),                 \
                  Name##Ops::iterNext, nullptr)                                                    \
  VXR_PAIR_DEFINE(char *, Name##IterGetKey, (Vxr##Name##Iter node), (node), Name##Ops::iterGetKey, \
                  nullptr)                                                                         \
  VXR_PAIR_DEFINE(T::Stored, Name##IterGetVal, (Vxr##Name##Iter node), (node),                     \
                  Name##Ops::iterGetVal, nullptr)                                                  \
  Vxr##Name##Iter vxrIntl##Name##GetNode(Vxr##Name *map, const char *key) {                        \
    return Name##Ops::getNode(map, key);                                                           \
  }                                                                                                \
  void vxrIntl##Name##RemNode(Vxr##Name *map, Vxr##Name##Iter node) { Name##Ops::remNode(map, node); }
