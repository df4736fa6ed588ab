// Growable arrays kept by their users as a (count, capacity, array) triple.
#pragma once

#include <cstddef>
#include <cstdint>

// Makes the array hold at least needed elements: a first allocation of exactly needed elements,
// later growth to the smallest power of two of at least 16 above needed. 1, or 0 for a NULL
// pointer, a negative need or no memory (the array is then unchanged).
int CxListEnsureCapacity(void **array, std::int32_t *capacity, std::int32_t *count, std::int32_t needed,
                         std::size_t elementSize);
// Frees the array and sets the triple to NULL, 0, 0 (only when all three pointers are given).
void CxListDiscard(void **array, std::int32_t *capacity, std::int32_t *count);

// Typed forms for arrays of T.
template <class T>
int CxListEnsureCapacity(T **array, std::int32_t *capacity, std::int32_t *count, std::int32_t needed) {
  void *raw = array == nullptr ? nullptr : *array;
  int ok = CxListEnsureCapacity(array == nullptr ? nullptr : &raw, capacity, count, needed, sizeof(T));
  if (ok) *array = static_cast<T *>(raw);
  return ok;
}

template <class T>
void CxListDiscard(T **array, std::int32_t *capacity, std::int32_t *count) {
  if (array == nullptr || capacity == nullptr || count == nullptr) return;
  void *raw = *array;
  CxListDiscard(&raw, capacity, count);
  *array = nullptr;
}
