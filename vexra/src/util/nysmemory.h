// Memory wrappers of the logging library; every block the library hands out is freed with NysMemoryFree.
#pragma once

#include <cstddef>

// A new block, or NULL (also for a size of 0).
void *NysMemoryMalloc(std::size_t size);
// A zeroed block, or NULL (also when either argument is 0).
void *NysMemoryCalloc(std::size_t count, std::size_t size);
// The resized block, or NULL; a size of 0 gives NULL and leaves the block as it was.
void *NysMemoryRealloc(void *block, std::size_t size);
// Frees a block; NULL is ignored.
void NysMemoryFree(void *block);
