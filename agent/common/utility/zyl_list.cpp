// Ordered list of element copies kept in a pool of nodes.
#include <stdlib.h>
#include <string.h>

#include <new>

#include "agent/common/utility/utility_limits.h"
#include "agent/common/utility/zyl_containers.h"

// Keeps copies of fixed-size elements in insertion order, each behind a node header in one arena
// element. Callers hold element addresses, and nodeOf steps back from such an address to its
// header, which is how getNext continues a walk. append, listRemove and the walk rely on head,
// tail and count agreeing: an empty list has both ends null and count 0. Deleting the arena
// releases the nodes together.
struct ListNode {
  ListNode *next;
  // the element copy follows
};

namespace {

unsigned char *elementOf(ListNode *node) { return reinterpret_cast<unsigned char *>(node + 1); }
// Valid only for an address inside the list, such as getNext returns; a caller's own copy has no
// header before it.
ListNode *nodeOf(void *element) { return static_cast<ListNode *>(element) - 1; }

}  // namespace

List *createList(int elemSize) {
  if (elemSize < 0) return nullptr;
  List *list = new (std::nothrow) List;
  if (list == nullptr) return nullptr;
  list->arena = initArena(static_cast<int>(sizeof(ListNode)) + elemSize, kListNodesPerBlock);
  if (list->arena == nullptr) {
    delete list;
    return nullptr;
  }
  list->count = 0;
  list->elemSize = elemSize;
  list->head = list->tail = nullptr;
  return list;
}

void deleteList(List *list) {
  if (list == nullptr) return;
  deleteArena(list->arena);
  delete list;
}

int entries(List *list) { return list != nullptr ? list->count : 0; }

int append(List *list, void *element) {
  if (list == nullptr || element == nullptr) return 2;
  ListNode *node = static_cast<ListNode *>(newArenaElement(list->arena));
  if (node == nullptr) return 2;
  // Copies elemSize bytes, so the caller may reuse its element afterwards; pointers inside it are
  // copied as they are.
  memcpy(elementOf(node), element, static_cast<size_t>(list->elemSize));
  node->next = nullptr;
  if (list->tail == nullptr)
    list->head = node;
  else
    list->tail->next = node;
  list->tail = node;
  ++list->count;
  return 0;
}

// Pass null to start and then the previous result to go on. The address is that of the stored
// element, so writing through it changes the list. To remove during a walk, fetch the next element
// first.
void *getNext(List *list, void *element) {
  if (list == nullptr || list->count == 0) return nullptr;
  if (element == nullptr) return elementOf(list->head);
  ListNode *next = nodeOf(element)->next;
  return next != nullptr ? elementOf(next) : nullptr;
}

// Looks for equal bytes, not for the same address, and removes only the first such element; 4
// means that none was found.
int listRemove(List *list, void *element) {
  if (list == nullptr || element == nullptr) return 4;
  ListNode *previous = nullptr;
  for (ListNode *node = list->head; node != nullptr; previous = node, node = node->next) {
    if (memcmp(elementOf(node), element, static_cast<size_t>(list->elemSize)) != 0) continue;
    if (previous == nullptr)
      list->head = node->next;
    else
      previous->next = node->next;
    // When the last node goes, tail must step back, or the next append would link to a released
    // node. For a sole node previous is null, which leaves the list properly empty.
    if (list->tail == node) list->tail = previous;
    deleteArenaElement(list->arena, node);
    --list->count;
    return 0;
  }
  return 4;
}

// Nodes stay where they are and only their contents move, so an element address held across the
// sort may show another element afterwards. If memory runs out, the order is silently left
// unchanged.
void listSort(List *list, int (*compare)(void *, void *)) {
  if (list == nullptr || compare == nullptr || list->count < 2) return;
  size_t n = static_cast<size_t>(list->count);
  size_t size = static_cast<size_t>(list->elemSize);
  // A stable merge sort of the element addresses, then the contents are laid back in order.
  unsigned char **order = static_cast<unsigned char **>(malloc(2 * n * sizeof(unsigned char *)));
  // The extra byte keeps the request above zero when elemSize is 0, since malloc(0) may return
  // null and look like a failure.
  unsigned char *contents = static_cast<unsigned char *>(malloc(n * size + 1));
  if (order == nullptr || contents == nullptr) {
    free(order);
    free(contents);
    return;
  }
  unsigned char **from = order, **to = order + n;
  size_t i = 0;
  for (ListNode *node = list->head; node != nullptr; node = node->next) from[i++] = elementOf(node);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t left = 0; left < n; left += 2 * width) {
      // Both ends are capped at n for an incomplete last run: with n 5 and width 1, left 4 gives
      // mid 5 and right 5, so the lone element is just copied.
      size_t mid = left + width < n ? left + width : n;
      size_t right = left + 2 * width < n ? left + 2 * width : n;
      size_t a = left, b = mid, out = left;
      while (a < mid && b < right) {
        // The later element moves ahead only when the earlier one compares greater.
        to[out++] = compare(from[a], from[b]) > 0 ? from[b++] : from[a++];
      }
      while (a < mid) to[out++] = from[a++];
      while (b < right) to[out++] = from[b++];
    }
    // The roles swap after each pass, so from holds the latest order when the loop ends.
    unsigned char **swap = from;
    from = to;
    to = swap;
  }
  // Contents are gathered in a separate buffer first, because writing straight into the nodes
  // would overwrite elements still to be read.
  for (i = 0; i < n; ++i) memcpy(contents + i * size, from[i], size);
  i = 0;
  for (ListNode *node = list->head; node != nullptr; node = node->next, ++i)
    memcpy(elementOf(node), contents + i * size, size);
  free(contents);
  free(order);
}
