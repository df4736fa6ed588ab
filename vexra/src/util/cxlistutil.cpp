// Growth and release of the utility layer's growable arrays.
#include "vexra/src/util/cxlistutil.h"

#include "vexra/src/util/cx_limits.h"
#include "vexra/src/util/nysmemory.h"

// Grows and releases the buffer behind an (array, capacity, count) triple. A failed call leaves
// the triple as it was, and growing never raises the count, which stays the caller's to advance.
int CxListEnsureCapacity(void **array, std::int32_t *capacity, std::int32_t *count, std::int32_t needed,
                         std::size_t elementSize) {
  if (array == nullptr || capacity == nullptr || count == nullptr || needed < 0 || elementSize == 0) return 0;
  if (*array == nullptr) {
    if (needed == 0) return 1;
    void *block = NysMemoryMalloc(static_cast<std::size_t>(needed) * elementSize);
    if (block == nullptr) return 0;
    *array = block;
    *capacity = needed;
    *count = 0;
  }
  if (*capacity >= needed) return 1;
  // Held in 64 bits so that doubling past INT32_MAX can be seen and refused. Starting from 16, a
  // need of 16 gives 32.
  std::int64_t grown = CX_LIST_MIN_GROWN_CAPACITY;
  while (grown <= needed) grown *= 2;
  if (grown > INT32_MAX) return 0;
  void *block = NysMemoryRealloc(*array, static_cast<std::size_t>(grown) * elementSize);
  if (block == nullptr) return 0;
  *array = block;
  *capacity = static_cast<std::int32_t>(grown);
  return 1;
}

void CxListDiscard(void **array, std::int32_t *capacity, std::int32_t *count) {
  if (array == nullptr || capacity == nullptr || count == nullptr) return;
  NysMemoryFree(*array);
  *array = nullptr;
  *capacity = 0;
  *count = 0;
}
