// Pool of fixed-size elements in chained blocks; freed slots are reused last-freed-first.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "agent/common/utility/zyl_containers.h"

// Hands out zero-filled slots of one size from a chain of blocks and recycles freed ones. A
// request takes the head of the free list first, then the next unused slot of the current block,
// and chains a new block only when both are used up. The mark byte in front of each element ties
// the parts together: take sets it, deletion clears it, and the walk returns just the slots that
// carry it. Blocks are not moved, so an element's address holds until the arena is cleaned or
// deleted.
struct ArenaBlock {
  ArenaBlock *next;
  // slots follow, each a header and then the element area
};

namespace {

// Slots and their elements are aligned for pointers and 64-bit values (list nodes and hash slots
// begin with them, and a free slot holds the next free slot's address).
constexpr size_t kAlign = 8;
constexpr size_t kHeader = kAlign;  // first byte: in-use mark

size_t alignUp(size_t value, size_t to) { return (value + to - 1) / to * to; }

size_t blockBytes(const Arena *arena) {
  return sizeof(ArenaBlock) + static_cast<size_t>(arena->slotSize) * arena->elemsPerBlock;
}

unsigned char *slotAt(const Arena *arena, ArenaBlock *block, int index) {
  return reinterpret_cast<unsigned char *>(block + 1) + static_cast<size_t>(index) * arena->slotSize;
}

size_t areaBytes(const Arena *arena) { return arena->slotSize - kHeader; }

void *take(Arena *arena, unsigned char *slot) {
  slot[0] = 1;
  memset(slot + kHeader, 0, areaBytes(arena));
  return slot + kHeader;
}

}  // namespace

Arena *initArena(int elemSize, int elemsPerBlock) {
  if (elemSize < 0 || elemsPerBlock <= 0) return nullptr;
  Arena *arena = new (std::nothrow) Arena;
  if (arena == nullptr) return nullptr;
  arena->elemSize = (elemSize + 3) / 4 * 4;
  // The area has room for at least one pointer, because a freed slot keeps the free-list link
  // there. An elemSize of 10 becomes 12 above, the area 16 and slotSize 24.
  size_t area = alignUp(static_cast<size_t>(arena->elemSize) < sizeof(void *)
                            ? sizeof(void *)
                            : static_cast<size_t>(arena->elemSize),
                        kAlign);
  arena->slotSize = static_cast<int>(kHeader + area);
  arena->elemsPerBlock = elemsPerBlock;
  arena->firstBlock = static_cast<ArenaBlock *>(calloc(1, blockBytes(arena)));
  if (arena->firstBlock == nullptr) {
    delete arena;
    return nullptr;
  }
  arena->currentBlock = arena->firstBlock;
  arena->usedInCurrent = 0;
  arena->freeList = nullptr;
  arena->iterBlock = nullptr;
  arena->iterIndex = 0;
  return arena;
}

void *newArenaElement(Arena *arena) {
  if (arena == nullptr) return nullptr;
  if (arena->freeList != nullptr) {
    unsigned char *element = static_cast<unsigned char *>(arena->freeList);
    // The link lies in the element's own first bytes, so it must be read before take zeroes them.
    memcpy(&arena->freeList, element, sizeof(void *));
    return take(arena, element - kHeader);
  }
  if (arena->usedInCurrent < arena->elemsPerBlock)
    return take(arena, slotAt(arena, arena->currentBlock, arena->usedInCurrent++));
  ArenaBlock *block = static_cast<ArenaBlock *>(calloc(1, blockBytes(arena)));
  // Nothing has been changed yet, so a failed allocation leaves the arena usable as it was.
  if (block == nullptr) return nullptr;
  arena->currentBlock->next = block;
  arena->currentBlock = block;
  arena->usedInCurrent = 1;
  return take(arena, slotAt(arena, block, 0));
}

void deleteArenaElement(Arena *arena, void *element) {
  if (arena == nullptr || element == nullptr) return;
  unsigned char *area = static_cast<unsigned char *>(element);
  memset(area, 0, areaBytes(arena));
  area[-static_cast<ptrdiff_t>(kHeader)] = 0;
  // Written after the memset above, which would otherwise wipe the link.
  memcpy(area, &arena->freeList, sizeof(void *));
  arena->freeList = area;
}

void deleteArena(Arena *arena) {
  if (arena == nullptr) return;
  for (ArenaBlock *block = arena->firstBlock; block != nullptr;) {
    ArenaBlock *next = block->next;
    free(block);
    block = next;
  }
  delete arena;
}

// Resumes one slot after the last one returned. The position is a block and an index, so the
// caller may delete the element it just got and go on. At the end the position is reset, and the
// next call starts over even with restart 0.
void *findArenaNextActiveElement(Arena *arena, int restart) {
  if (arena == nullptr) return nullptr;
  ArenaBlock *block;
  int index;
  if (restart || arena->iterBlock == nullptr) {
    block = arena->firstBlock;
    index = 0;
  } else {
    block = arena->iterBlock;
    index = arena->iterIndex + 1;
  }
  for (; block != nullptr; block = block->next, index = 0) {
    for (; index < arena->elemsPerBlock; ++index) {
      unsigned char *slot = slotAt(arena, block, index);
      if (slot[0] == 1) {
        arena->iterBlock = block;
        arena->iterIndex = index;
        return slot + kHeader;
      }
    }
  }
  arena->iterBlock = nullptr;
  arena->iterIndex = 0;
  return nullptr;
}

int cleanArenaSpace(Arena *arena) {
  if (arena == nullptr) return 0;
  for (ArenaBlock *block = arena->firstBlock->next; block != nullptr;) {
    ArenaBlock *next = block->next;
    free(block);
    block = next;
  }
  // Besides the marks, this clears the first block's next pointer, which still refers to a block
  // freed above.
  memset(arena->firstBlock, 0, blockBytes(arena));
  arena->currentBlock = arena->firstBlock;
  arena->usedInCurrent = 0;
  arena->freeList = nullptr;
  arena->iterBlock = nullptr;
  arena->iterIndex = 0;
  return 0;
}
