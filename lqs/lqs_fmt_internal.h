// Library-private parts of the printf engine: format items, argument slots and the output writer.
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include <cstring>
#include <memory>
#include <string>

#include "lqs/lqs_codeset.h"
#include "lqs/lqs_limits.h"

namespace lqs::fmt {

// Item flags.
enum : uint32_t { kTakesArg = 0x1, kWidthArg = 0x2, kPrecArg = 0x4 };

// Conversion flags (the same bits as lqs::fp's flags).
enum : uint32_t { kLeft = 0x1, kPlus = 0x2, kSpace = 0x4, kAlt = 0x8, kZero = 0x10, kGroup = 0x20 };

// Argument kinds: how a slot is taken from the argument list.
enum Kind : int32_t {
  kUnused = 0,
  kInt = 1,         // int, widened with its sign
  kShortInt = 2,    // the same (not narrowed)
  kLongInt = 3,     // long
  kUInt = 4,        // unsigned int
  kUShortInt = 5,   // the same
  kULongInt = 6,    // unsigned long
  kDouble = 7,      // double, held as long double
  kLongDouble = 8,  // long double
  kWideChar = 10,   // int holding a UCS-2 unit in its low 16 bits
  kString = 11,     // const char *
  kPointer = 12,    // void *
  kCountInt = 13,   // int *
  kCountShort = 14, // short *
  kCountLong = 15,  // long *
  kWideString = 16, // const lqs_ucs2_t *
  kLongLong = 17,   // long long
  kULongLong = 18,  // unsigned long long
  kCountLongLong = 19,  // long long *
};

// Plain records without initialisers, so that the inline lists of a call cost nothing to set up;
// every element a list hands out is value-initialised (zero) first.
struct Item {
  uint32_t itemFlags;
  const char *text;  // literal text of a text item
  int32_t textLen;
  uint32_t convFlags;
  int32_t width;
  int32_t widthArg;
  int32_t precision;  // -1: none
  int32_t precArg;
  char length;  // 'h', 'l', 'L' or 0
  char conv;    // 0: literal text item
  int32_t argIndex;
  int32_t kind;
};

struct Slot {
  int32_t kind;  // kUnused until a conversion names the slot
  union {
    int64_t i;
    const void *p;
    long double f;
  } v;
};

// A growable array that keeps its first N elements inside the object, so that ordinary formats
// allocate nothing.
template <typename T, size_t N>
class SmallList {
 public:
  SmallList() = default;
  SmallList(const SmallList &) = delete;
  SmallList &operator=(const SmallList &) = delete;

  T *data() { return heap_ ? heap_.get() : inline_; }
  const T *data() const { return heap_ ? heap_.get() : inline_; }
  size_t size() const { return size_; }
  T &operator[](size_t i) { return data()[i]; }
  const T &operator[](size_t i) const { return data()[i]; }

  // Makes the list n elements long (new elements value-initialised); false without memory.
  bool resize(size_t n) {
    if (n > capacity_ && !grow(n)) return false;
    T *d = data();
    for (size_t i = size_; i < n; ++i) d[i] = T();
    size_ = n;
    return true;
  }
  // Appends one element; NULL without memory.
  T *append() {
    if (size_ == capacity_ && !grow(capacity_ + LQS_FMT_ITEMS_STEP)) return nullptr;
    T *slot = &data()[size_++];
    *slot = T();
    return slot;
  }

 private:
  bool grow(size_t n) {
    std::unique_ptr<T[]> bigger(new (std::nothrow) T[n]);
    if (!bigger) return false;
    for (size_t i = 0; i < size_; ++i) bigger[i] = data()[i];
    heap_ = std::move(bigger);
    capacity_ = n;
    return true;
  }

  T inline_[N];
  std::unique_ptr<T[]> heap_;
  size_t size_ = 0;
  size_t capacity_ = N;
};

using ItemList = SmallList<Item, LQS_FMT_ITEMS_STEP>;
using SlotList = SmallList<Slot, 16>;

// Where the output goes: a caller's buffer (bounded or not) or a stdio stream through a
// LQS_FMT_STREAM_BUFFER-byte collection buffer. Counts every byte produced, also past the end of a
// bounded buffer; after a failed write nothing more is collected.
class Writer {
 public:
  // Into a caller's buffer, at most capacity bytes stored.
  Writer(char *buffer, size_t capacity) : buf_(buffer), room_(capacity) {}
  // Into a stdio stream.
  explicit Writer(FILE *stream) : stream_(stream) {}
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;

  void put(const char *s, size_t n) {
    if (stream_ != nullptr) return putStream(s, n);
    size_t k = n < room_ ? n : room_;
    if (k > 0) {
      std::memcpy(buf_ + count_, s, k);
      room_ -= k;
    }
    count_ += n;
  }
  void put(char c) {
    if (stream_ == nullptr && room_ > 0) {
      buf_[count_++] = c;
      --room_;
      return;
    }
    put(&c, 1);
  }
  void fill(char c, size_t n) {
    if (stream_ != nullptr) {
      char chunk[64];
      std::memset(chunk, c, sizeof chunk);
      while (n > 0 && !failed_) {
        size_t k = n < sizeof chunk ? n : sizeof chunk;
        putStream(chunk, k);
        n -= k;
      }
      return;
    }
    size_t k = n < room_ ? n : room_;
    if (k > 0) {
      std::memset(buf_ + count_, c, k);
      room_ -= k;
    }
    count_ += n;
  }
  // Writes text with padding: pad > 0 fill characters before it, pad < 0 after it.
  void padded(const char *s, size_t n, long pad, char fillChar) {
    if (pad > 0) fill(fillChar, static_cast<size_t>(pad));
    put(s, n);
    if (pad < 0) fill(fillChar, static_cast<size_t>(-pad));
  }

  size_t count() const { return count_; }
  bool failed() const { return failed_; }
  // Writes what the stream buffer holds; false when the stream took less than all of it.
  bool flush_buffer();

 private:
  void putStream(const char *s, size_t n);

  char *buf_ = nullptr;
  size_t room_ = 0;
  size_t count_ = 0;
  FILE *stream_ = nullptr;
  char collect_[LQS_FMT_STREAM_BUFFER];  // filled only in stream mode
  size_t used_ = 0;
  bool failed_ = false;
};

// Parses a format into items; returns the argument count, or -1 when the format cannot be
// taken (a position above the limit, a field number that is too large, no memory).
int process_fmt(const char *format, ItemList &items, SlotList &slots);

// Fills the slots from the argument list in argument-number order; false when a slot has no kind.
bool process_args(SlotList &slots, va_list *ap);

// Writes every item; false when a wide string cannot be converted or a write failed.
bool print_all(lqs_cs_t cs, const ItemList &items, const SlotList &slots, Writer &w);

}  // namespace lqs::fmt
