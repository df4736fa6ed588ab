// The class library's two growable arrays: PlainArray of plain values and ObjectArray of owned
// objects, both reporting allocation and index faults as results instead of throwing.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <type_traits>

#include "scanner/features/features_limits.h"

namespace Features {

// A growable array of plain values, kept in a block that is reallocated in powers of two.
// Elements are moved with their bytes, so only trivially copyable types may be held.
template <typename T>
class PlainArray {
  static_assert(std::is_trivially_copyable<T>::value, "PlainArray moves its elements bytewise");

 public:
  explicit PlainArray(int32_t n = 0) { (void)setLength(n); }
  PlainArray(const PlainArray &) = delete;
  PlainArray &operator=(const PlainArray &) = delete;
  ~PlainArray() { free(data_); }

  int32_t length() const { return length_; }
  int32_t capacity() const { return capacity_; }

  // The caller keeps i below the length.
  T &operator[](int32_t i) { return data_[i]; }
  const T &operator[](int32_t i) const { return data_[i]; }

  // Keeps the block while the new length stays between half the capacity and the capacity, so
  // that a length going up and down by one does not reallocate each time.
  [[nodiscard]] int setLength(int32_t n) {
    if (n < 0) return kArrayBadIndex;
    if (n == 0) {
      free(data_);
      data_ = nullptr;
      capacity_ = 0;
      length_ = 0;
      return kArrayOk;
    }
    if (capacity_ / 2 <= n && n <= capacity_) {
      // Slots that come back into use must not show what an earlier, longer array held.
      if (n > length_) clearSlots(length_, n);
      length_ = n;
      return kArrayOk;
    }
    int32_t capacity = 1;
    while (capacity < n) {
      if (capacity > INT32_MAX / 2) return kArrayNoMemory;
      capacity *= 2;
    }
    void *grown = realloc(static_cast<void *>(data_), static_cast<size_t>(capacity) * sizeof(T));
    if (grown == nullptr) return kArrayNoMemory;
    data_ = static_cast<T *>(grown);
    capacity_ = capacity;
    if (length_ < capacity_) clearSlots(length_, capacity_);
    length_ = n;
    return kArrayOk;
  }

  // Appends the element; its index goes to *index when asked for.
  [[nodiscard]] int add(const T &element, int32_t *index = nullptr) {
    int32_t at = length_;
    int rc = setLength(at + 1);
    if (rc != kArrayOk) return rc;
    data_[at] = element;
    if (index != nullptr) *index = at;
    return kArrayOk;
  }

  [[nodiscard]] int removeAt(int32_t i) {
    if (i < 0 || i >= length_) return kArrayBadIndex;
    memmove(static_cast<void *>(data_ + i), static_cast<const void *>(data_ + i + 1),
            static_cast<size_t>(length_ - i - 1) * sizeof(T));
    clearSlots(length_ - 1, length_);
    return setLength(length_ - 1);
  }

 private:
  void clearSlots(int32_t from, int32_t to) {
    memset(static_cast<void *>(data_ + from), 0, static_cast<size_t>(to - from) * sizeof(T));
  }

  T *data_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
};

// One slot of an ObjectArray: the element it owns, or none.
template <typename T>
struct OAItem {
  T *item;

  T *operator->() const { return item; }
  T &operator*() const { return *item; }
};

// An array of heap copies that it owns: removing or overwriting an item deletes its element.
template <typename T>
class ObjectArray {
 public:
  explicit ObjectArray(int32_t n = 0) : items_(n) {}
  ObjectArray(const ObjectArray &) = delete;
  ObjectArray &operator=(const ObjectArray &) = delete;
  ~ObjectArray() {
    for (int32_t i = 0; i < items_.length(); ++i) delete items_[i].item;
  }

  int32_t length() const { return items_.length(); }
  OAItem<T> &operator[](int32_t i) { return items_[i]; }
  const OAItem<T> &operator[](int32_t i) const { return items_[i]; }

  [[nodiscard]] int add(const T &element) {
    int32_t at = items_.length();
    int rc = items_.setLength(at + 1);
    if (rc != kArrayOk) return rc;
    delete items_[at].item;
    items_[at].item = new T(element);
    return kArrayOk;
  }

  [[nodiscard]] int removeAt(int32_t i) {
    if (i < 0 || i >= items_.length()) return kArrayBadIndex;
    delete items_[i].item;
    items_[i].item = nullptr;
    return items_.removeAt(i);
  }

 private:
  PlainArray<OAItem<T>> items_;
};

}  // namespace Features
