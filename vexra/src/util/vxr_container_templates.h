// The three container templates of the logging library (group: no duplicates; list: duplicates
// and a count; map: string keys to values), doubly linked in insertion order with linear lookup.
// A member is one template with element traits:
//   Stored  the element type kept in a node;  In  the type taken by add/append/put;
//   takeIn(In) -> Stored   (NULL for a non-NULL argument means no memory)
//   giveOut(Stored) -> Stored   what an iterator get or a map get hands to the caller
//   release(Stored)   equal(In, In) -> bool
// The named functions of each member are thin wrappers (vxr_container_members.h).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/util/vxr_api_lock.h"

namespace vxr_detail {

template <class Traits>
struct Group {
  struct Node {
    Node *next;
    Node *prev;
    typename Traits::Stored element;
    Group *owner;
  };
  Node *first;
  Node *last;
};

template <class Traits>
struct List {
  struct Node {
    Node *next;
    Node *prev;
    typename Traits::Stored element;
    List *owner;
  };
  Node *first;
  Node *last;
  std::int32_t count;
};

template <class Traits>
struct Map {
  struct Node {
    Node *next;
    Node *prev;
    char *key;
    typename Traits::Stored value;
    Map *owner;
  };
  Node *first;
  Node *last;
};

// Chain operations shared by every header with first and last and nodes with next and prev.
template <class H, class N>
void linkLast(H *header, N *node) {
  node->next = nullptr;
  node->prev = header->last;
  node->owner = header;
  if (header->last != nullptr) header->last->next = node;
  else header->first = node;
  header->last = node;
}

template <class H, class N>
void unlink(H *header, N *node) {
  if (node->prev != nullptr) node->prev->next = node->next;
  else header->first = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  else header->last = node->prev;
}

template <class T>
T *allocZeroed() {
  return static_cast<T *>(NysMemoryCalloc(1, sizeof(T)));
}

// Runs f with the logging lock held; fallback when the lock cannot be taken.
template <class R, class F>
R locked(R fallback, F f) {
  VxrAPILockGuard guard;
  if (!guard.locked()) return fallback;
  return f();
}

template <class F>
void lockedVoid(F f) {
  VxrAPILockGuard guard;
  if (guard.locked()) f();
}

// Takes an element in; false when a non-NULL one could not be (no memory).
template <class Traits>
bool takeIn(typename Traits::In in, typename Traits::Stored *out) {
  *out = in == nullptr ? nullptr : Traits::takeIn(in);
  return in == nullptr || *out != nullptr;
}

template <class Traits>
void release(typename Traits::Stored stored) {
  if (stored != nullptr) Traits::release(stored);
}

template <class Traits>
typename Traits::Stored giveOut(typename Traits::Stored stored) {
  return stored == nullptr ? nullptr : Traits::giveOut(stored);
}

// Operations on groups and lists (the same node shape); lists also keep their count.
template <class H, class Traits>
struct SequenceOps {
  using Node = typename H::Node;
  using In = typename Traits::In;
  using Stored = typename Traits::Stored;
  static constexpr bool kCounted = !std::is_same<H, Group<Traits>>::value;

  static H *alloc() { return allocZeroed<H>(); }

  static Node *getLink(H *header, In element) {
    if (header == nullptr || element == nullptr) return nullptr;
    for (Node *n = header->first; n != nullptr; n = n->next)
      if (Traits::equal(n->element, element)) return n;
    return nullptr;
  }

  static int append(H *header, In element) {
    if (header == nullptr || element == nullptr) return 0;
    Node *node = allocZeroed<Node>();
    if (node == nullptr) return 0;
    if (!takeIn<Traits>(element, &node->element)) {
      NysMemoryFree(node);
      return 0;
    }
    linkLast(header, node);
    if constexpr (kCounted) ++header->count;
    return 1;
  }

  // Unlinks and frees the node and releases its element; the new count for lists.
  static std::int32_t remLink(H *header, Node *node) {
    if (header == nullptr) return 0;
    if (node != nullptr && node->owner == header) {
      unlink(header, node);
      release<Traits>(node->element);
      NysMemoryFree(node);
      if constexpr (kCounted) --header->count;
    }
    if constexpr (kCounted) return header->count;
    else return 0;
  }

  static void free(H *header) {
    if (header == nullptr) return;
    while (header->first != nullptr) remLink(header, header->first);
    NysMemoryFree(header);
  }

  static Node *iterator(H *header) { return header == nullptr ? nullptr : header->first; }
  static int iterHasNext(Node *node) { return node != nullptr ? 1 : 0; }
  static Stored iterGet(Node *node) { return node == nullptr ? nullptr : giveOut<Traits>(node->element); }
  static Node *iterNext(Node *node) { return node == nullptr ? nullptr : node->next; }
  static Node *iterRem(Node *node) {
    if (node == nullptr) return nullptr;
    Node *next = node->next;
    remLink(node->owner, node);
    return next;
  }

  // Groups.
  static int add(H *header, In element) {
    if (header == nullptr || element == nullptr || getLink(header, element) != nullptr) return 0;
    return append(header, element);
  }
  static int rem(H *header, In element) {
    Node *node = getLink(header, element);
    if (node == nullptr) return 0;
    remLink(header, node);
    return 1;
  }

  // Lists.
  static H *copy(H *header) {
    if (header == nullptr) return nullptr;
    H *result = alloc();
    if (result == nullptr) return nullptr;
    for (Node *n = header->first; n != nullptr; n = n->next) {
      if (!append(result, n->element)) {
        free(result);
        return nullptr;
      }
    }
    return result;
  }

  static Stored getIndex(H *header, std::int32_t index) {
    if (header == nullptr || index < 0) return nullptr;
    for (Node *n = header->first; n != nullptr; n = n->next, --index)
      if (index == 0) return n->element;
    return nullptr;
  }

  // Sorts the elements between the nodes, which keep their places; compare gets two slot addresses.
  static void sort(H *header, int (*compare)(const void *, const void *)) {
    if (header == nullptr || compare == nullptr || header->count <= 0) return;
    auto *slots = static_cast<Stored *>(NysMemoryMalloc(sizeof(Stored) * static_cast<std::size_t>(header->count)));
    if (slots == nullptr) return;
    std::size_t k = 0;
    for (Node *n = header->first; n != nullptr; n = n->next) slots[k++] = n->element;
    std::qsort(slots, k, sizeof(Stored), compare);
    k = 0;
    for (Node *n = header->first; n != nullptr; n = n->next) n->element = slots[k++];
    NysMemoryFree(slots);
  }
};

template <class Traits>
struct MapOps {
  using H = Map<Traits>;
  using Node = typename H::Node;
  using In = typename Traits::In;
  using Stored = typename Traits::Stored;

  static H *alloc() { return allocZeroed<H>(); }

  static Node *getNode(H *map, const char *key) {
    if (map == nullptr || key == nullptr) return nullptr;
    for (Node *n = map->first; n != nullptr; n = n->next)
      if (NysStringCmp(n->key, key) == 0) return n;
    return nullptr;
  }

  static void remNode(H *map, Node *node) {
    if (map == nullptr || node == nullptr || node->owner != map) return;
    unlink(map, node);
    NysMemoryFree(node->key);
    release<Traits>(node->value);
    NysMemoryFree(node);
  }

  static int put(H *map, const char *key, In value) {
    if (map == nullptr || key == nullptr) return 0;
    Stored stored;
    if (Node *node = getNode(map, key)) {
      if (!takeIn<Traits>(value, &stored)) return 0;
      release<Traits>(node->value);
      node->value = stored;
      return 1;
    }
    Node *node = allocZeroed<Node>();
    if (node == nullptr) return 0;
    node->key = NysStringDup(key);
    if (node->key == nullptr || !takeIn<Traits>(value, &stored)) {
      NysMemoryFree(node->key);
      NysMemoryFree(node);
      return 0;
    }
    node->value = stored;
    linkLast(map, node);
    return 1;
  }

  static Stored get(H *map, const char *key) {
    Node *node = getNode(map, key);
    return node == nullptr ? nullptr : giveOut<Traits>(node->value);
  }

  // The map's own element, not handed out: valid while the entry stays.
  static Stored peek(H *map, const char *key) {
    Node *node = getNode(map, key);
    return node == nullptr ? nullptr : node->value;
  }

  static void rem(H *map, const char *key) { remNode(map, getNode(map, key)); }
  static int hasKey(H *map, const char *key) { return getNode(map, key) != nullptr ? 1 : 0; }

  static void free(H *map) {
    if (map == nullptr) return;
    while (map->first != nullptr) remNode(map, map->first);
    NysMemoryFree(map);
  }

  static H *copy(H *map) {
    if (map == nullptr) return nullptr;
    H *result = alloc();
    if (result == nullptr) return nullptr;
    for (Node *n = map->first; n != nullptr; n = n->next) {
      if (!put(result, n->key, n->value)) {
        free(result);
        return nullptr;
      }
    }
    return result;
  }

  static Node *iterator(H *map) { return map == nullptr ? nullptr : map->first; }
  static int iterHasNext(Node *node) { return node != nullptr ? 1 : 0; }
  static Node *iterNext(Node *node) { return node == nullptr ? nullptr : node->next; }
  static char *iterGetKey(Node *node) { return node == nullptr ? nullptr : NysStringDup(node->key); }
  static Stored iterGetVal(Node *node) { return node == nullptr ? nullptr : giveOut<Traits>(node->value); }
};

// Element traits of the string members: owned copies, given out as new copies.
struct StringTraits {
  using Stored = char *;
  using In = const char *;
  static char *takeIn(const char *s) { return NysStringDup(s); }
  static char *giveOut(char *s) { return NysStringDup(s); }
  static void release(char *s) { NysMemoryFree(s); }
  static bool equal(const char *a, const char *b) { return NysStringCmp(a, b) == 0; }
};

}  // namespace vxr_detail
