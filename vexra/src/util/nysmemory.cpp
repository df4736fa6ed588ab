// Memory wrappers of the logging library over the C allocator.
#include "vexra/src/util/nysmemory.h"

#include <cstdlib>

void *NysMemoryMalloc(std::size_t size) { return size == 0 ? nullptr : std::malloc(size); }

void *NysMemoryCalloc(std::size_t count, std::size_t size) {
  return count == 0 || size == 0 ? nullptr : std::calloc(count, size);
}

void *NysMemoryRealloc(void *block, std::size_t size) {
  return size == 0 ? nullptr : std::realloc(block, size);
}

void NysMemoryFree(void *block) { std::free(block); }
