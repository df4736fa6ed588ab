// The lqs printf family and dofmt, its engine: parse, take the arguments, write.
#include "lqs/lqs_printf.h"

#include <climits>
#include <cstdint>

#include "lqs/lqs_fmt_internal.h"

namespace lqs::fmt {

// Collects the bytes in collect_ and writes them out in blocks. With 10 bytes free and n = 25, the
// first turn copies 10 and flushes, which leaves 15 for the next turn.
void Writer::putStream(const char *s, size_t n) {
  while (n > 0 && !failed_) {
    size_t k = sizeof collect_ - used_;
    if (k > n) k = n;
    std::memcpy(collect_ + used_, s, k);
    used_ += k;
    count_ += k;
    s += k;
    n -= k;
    // Flushing as soon as the buffer is full keeps used_ below its size at the top of the loop.
    // Otherwise k could be 0 and the loop would not advance.
    if (used_ == sizeof collect_) flush_buffer();
  }
}

// A failure is sticky: once failed_ is set nothing more is written, and each later call returns
// false.
bool Writer::flush_buffer() {
  if (stream_ == nullptr || used_ == 0 || failed_) return !failed_;
  // A stream that takes only part of the bytes has failed: the rest would be lost silently.
  if (fwrite(collect_, 1, used_, stream_) != used_) failed_ = true;
  used_ = 0;
  return !failed_;
}

}  // namespace lqs::fmt

using lqs::fmt::Writer;

namespace {

// The call's result: the bytes produced, or -1 for a failure or a count beyond an int.
int finish(bool ok, size_t count) { return ok && count <= static_cast<size_t>(INT_MAX) ? static_cast<int>(count) : -1; }

}  // namespace

// A bad format or argument list returns -1 before any Writer exists, so the destination is still
// untouched. A failure in print_all can come after part of the output.
int dofmt(lqs_cs_t cs, int mode, void *destination, const char *format, va_list ap) {
  if (format == nullptr || destination == nullptr) return -1;
  lqs::fmt::ItemList items;
  lqs::fmt::SlotList slots;
  if (lqs::fmt::process_fmt(format, items, slots) < 0) return -1;
  va_list args;
  // As a parameter, ap may have decayed to a pointer, so &ap need not be a va_list *. The copy is
  // a real va_list, and the caller's list does not advance.
  va_copy(args, ap);
  bool taken = lqs::fmt::process_args(slots, &args);
  va_end(args);
  if (!taken) return -1;

  char *buffer = nullptr;  // terminated at the end when set
  char *target = nullptr;
  size_t capacity = SIZE_MAX;
  FILE *stream = nullptr;
  switch (mode) {
    case LQS_FMT_STREAM:
      stream = static_cast<FILE *>(destination);
      break;
    case LQS_FMT_BUFFER:
      buffer = target = static_cast<char *>(destination);
      break;
    case LQS_FMT_BOUNDED: {
      auto *b = static_cast<lqs_fmt_bounded *>(destination);
      // A null buffer is accepted only with size 0: capacity is then 0 and buffer stays null, so
      // no NUL is stored.
      if (b->buffer == nullptr && b->size > 0) return -1;
      target = b->buffer;
      capacity = b->size > 0 ? b->size - 1 : 0;
      if (b->size > 0) buffer = b->buffer;
      break;
    }
    default:
      return -1;
  }
  if (stream != nullptr) {
    Writer w(stream);
    bool ok = lqs::fmt::print_all(cs, items, slots, w);
    // The flush comes first in the expression so that it runs even when print_all failed.
    ok = w.flush_buffer() && ok;
    return finish(ok, w.count());
  }
  Writer w(target, capacity);
  bool ok = lqs::fmt::print_all(cs, items, slots, w);
  // With size 8, capacity is 7: a 3-byte result puts its NUL at index 3, a 10-byte one at index 7.
  // The NUL is stored before the result is judged, so a failed call ends its buffer too.
  if (buffer != nullptr) buffer[w.count() < capacity ? w.count() : capacity] = '\0';
  return finish(ok, w.count());
}

int lqs_vprintf(lqs_cs_t cs, const char * /*locale*/, const char *format, va_list ap) {
  return dofmt(cs, LQS_FMT_STREAM, stdout, format, ap);
}

// The variadic forms keep the result in rc so that va_end runs before they return.
int lqs_printf(lqs_cs_t cs, const char *locale, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int rc = lqs_vprintf(cs, locale, format, ap);
  va_end(ap);
  return rc;
}

int lqs_vfprintf(lqs_cs_t cs, const char * /*locale*/, FILE *stream, const char *format, va_list ap) {
  return dofmt(cs, LQS_FMT_STREAM, stream, format, ap);
}

int lqs_fprintf(lqs_cs_t cs, const char *locale, FILE *stream, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int rc = lqs_vfprintf(cs, locale, stream, format, ap);
  va_end(ap);
  return rc;
}

int lqs_vsprintf(lqs_cs_t cs, const char * /*locale*/, char *buffer, const char *format, va_list ap) {
  return dofmt(cs, LQS_FMT_BUFFER, buffer, format, ap);
}

int lqs_sprintf(lqs_cs_t cs, const char *locale, char *buffer, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int rc = lqs_vsprintf(cs, locale, buffer, format, ap);
  va_end(ap);
  return rc;
}

// &b is never null, so dofmt's destination check cannot catch a null buffer here; its
// LQS_FMT_BOUNDED case does.
int lqs_vsnprintf(lqs_cs_t cs, const char * /*locale*/, char *buffer, size_t size, const char *format,
                  va_list ap) {
  lqs_fmt_bounded b{buffer, size};
  return dofmt(cs, LQS_FMT_BOUNDED, &b, format, ap);
}

int lqs_snprintf(lqs_cs_t cs, const char *locale, char *buffer, size_t size, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int rc = lqs_vsnprintf(cs, locale, buffer, size, format, ap);
  va_end(ap);
  return rc;
}
