// Output of parsed lqs_printf items: integers, characters, strings, wide text and floats.
#include <clocale>
#include <string>

#include "lqs/lqs_digit_group.h"
#include "lqs/lqs_fmt_internal.h"
#include "lqs/lqs_float_digits.h"
#include "lqs/lqs_limits.h"
#include "lqs/lqs_wstring.h"

namespace lqs::fmt {
namespace {

// Width and precision of one conversion, with '*' arguments applied.
struct Field {
  long width;      // 0: no padding
  int precision;   // < 0: absent
  uint32_t flags;
};

// Literal width and precision come from the parsed item; a '*' value is read from its slot
// instead, so process_args must have filled the slots first.
Field fieldOf(const Item &it, const SlotList &slots) {
  Field f{it.width, it.precision, it.convFlags};
  if (it.itemFlags & kWidthArg) {
    auto w = static_cast<int32_t>(slots[static_cast<size_t>(it.widthArg)].v.i);
    f.width = w < 0 ? 0 : w;  // a negative width from an argument gives no padding
  }
  if (it.itemFlags & kPrecArg) {
    auto p = static_cast<int32_t>(slots[static_cast<size_t>(it.precArg)].v.i);
    // A negative '*' precision counts as absent, so the conversion falls back to its default and
    // an integer keeps its '0' flag.
    f.precision = p < 0 ? -1 : p;
  }
  return f;
}

// Text padded with spaces to the width: after it with '-', before it otherwise.
void putPadded(Writer &w, const char *s, size_t n, const Field &f) {
  long pad = f.width - static_cast<long>(n);
  if (pad < 0) pad = 0;
  // Writer::padded takes the side from the sign: width 5 and "abc" give 2 for spaces before the
  // text, or -2 with '-' for spaces after it.
  w.padded(s, n, (f.flags & kLeft) ? -pad : pad, ' ');
}

// The digits grouped with the OS locale's thousands separator and grouping.
std::string insert_thou_sep(std::string_view digits) {
  // The locale is read again for each grouped integer, and groupDigits returns its own string, so
  // nothing here holds on to localeconv's storage.
  const lconv *lc = std::localeconv();
  return groupDigits(digits, lc->thousands_sep ? lc->thousands_sep : "", lc->grouping ? lc->grouping : "");
}

// Output order is space padding, prefix, zeros, digits, then padding for '-'. The field is taken
// by value because precision and flags are adjusted here.
void printInteger(Writer &w, const Item &it, const Slot &slot, Field f) {
  const char conv = it.conv;
  uint64_t magnitude = static_cast<uint64_t>(slot.v.i);
  if (conv == 'p') magnitude = reinterpret_cast<uintptr_t>(slot.v.p);
  char prefix[4];
  size_t prefixLen = 0;
  if (conv == 'd') {
    if (slot.v.i < 0) {
      prefix[prefixLen++] = '-';
      // Negating in unsigned arithmetic keeps the most negative value defined: -2^63 becomes the
      // magnitude 2^63.
      magnitude = 0 - magnitude;
    } else if (f.flags & kPlus) {
      prefix[prefixLen++] = '+';
    } else if (f.flags & kSpace) {
      prefix[prefixLen++] = ' ';
    }
  }
  // The default of one digit is what prints a zero value as "0", since the digit loop below yields
  // nothing for it. An explicit precision switches off '0' padding.
  if (f.precision < 0) f.precision = 1;
  else f.flags &= ~kZero;
  if (magnitude == 0 && f.precision == 0) return;

  const unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : 10;
  const char *digitSet = (conv == 'X' || conv == 'p') ? "0123456789ABCDEF" : "0123456789abcdef";
  // Octal is the longest case: 64 bits need 22 digits, which fit in 24. Digits are stored from the
  // end backwards, without a terminator.
  char buf[24];
  char *end = buf + sizeof buf;
  char *d = end;
  for (uint64_t v = magnitude; v != 0; v /= base) *--d = digitSet[v % base];
  const char *digits = d;
  size_t ndigits = static_cast<size_t>(end - d);

  // Declared at this level because digits may point into it until the final put.
  std::string grouped;
  if ((f.flags & kGroup) && (conv == 'd' || conv == 'u') && ndigits > 0) {
    grouped = insert_thou_sep(std::string_view(digits, ndigits));
    digits = grouped.data();
    ndigits = grouped.size();
  }

  long zeros = f.precision - static_cast<long>(ndigits);
  if (zeros < 0) zeros = 0;
  // A zero value has no digits here, so it gets no 0x prefix: %#x of 0 prints "0".
  if ((f.flags & kAlt) && ndigits > 0) {
    if (conv == 'o') {
      // Octal needs one leading zero, and zeros from the precision already supply it: 8 prints as
      // "010" with %#o and as "0010" with %#.4o.
      if (zeros == 0) zeros = 1;
    } else if (conv == 'x' || conv == 'X' || conv == 'p') {
      prefix[prefixLen++] = '0';
      prefix[prefixLen++] = conv == 'x' ? 'x' : 'X';
    }
  }
  long pad = f.width - static_cast<long>(prefixLen) - zeros - static_cast<long>(ndigits);
  if (pad > 0 && !(f.flags & kLeft)) {
    // Zero padding joins the precision zeros so that it lands after the sign or 0x: -42 with %06d
    // has pad 3 and prints "-00042".
    if (f.flags & kZero) zeros += pad;
    else w.fill(' ', static_cast<size_t>(pad));
  }
  w.put(prefix, prefixLen);
  w.fill('0', static_cast<size_t>(zeros));
  w.put(digits, ndigits);
  if (pad > 0 && (f.flags & kLeft)) w.fill(' ', static_cast<size_t>(pad));
}

// Floats are written piece by piece, so a long run of zeros (a precision of millions) is filled,
// never built in memory.
void floatfmt(Writer &w, const Item &it, const Slot &slot, const Field &f) {
  // The spec's width stays at its default because layout does not pad; writePieces applies the
  // width below.
  lqs::fp::Spec spec;
  spec.conv = it.conv;
  spec.precision = f.precision;
  spec.flags = f.flags;
  const lqs::fp::Numeric numeric = lqs::fp::numericFromLocale();
  lqs::fp::writePieces(w, lqs::fp::layout(slot.v.f, spec, numeric), static_cast<long>(f.width), f.flags,
                       numeric.decimalPoint);
}

// %S and %ls: the UCS-2 string converted into the code set within the precision's bytes (by
// default four per character), padded like %s; false when it cannot be converted.
bool wcsfmt(Writer &w, lqs_cs_t cs, const lqs_ucs2_t *s, const Field &f) {
  // An empty result still fills its width, and the converter is not called.
  if (f.precision == 0 || s == nullptr || *s == 0) {
    putPadded(w, "", 0, f);
    return true;
  }
  // No character takes more than LQS_MB_MAX bytes, shifts included, plus one closing shift.
  const size_t most = LQS_MB_MAX * lqs_wcslen(s) + 1;
  // An absent precision turns into a huge number in this cast, so limit is used only after the
  // check for a positive precision.
  const size_t limit = static_cast<size_t>(f.precision);
  const size_t room = f.precision > 0 ? (limit < most ? limit : most) : most - 1;
  std::string text(room + 1, '\0');
  // Only the first n bytes are output; the rest of text is spare room. Nothing of this string has
  // been written yet if the conversion fails.
  int n = lqs_wcstombs(cs, &text[0], s, room);
  if (n < 0) return false;
  putPadded(w, text.data(), static_cast<size_t>(n), f);
  return true;
}

// The kind chosen by the length modifier decides how many bytes are stored, so it must match the
// caller's pointer type. A null pointer stores nothing.
void storeCount(const Item &it, const Slot &slot, size_t count) {
  if (slot.v.p == nullptr) return;
  switch (it.kind) {
    case kCountShort:
      *static_cast<short *>(const_cast<void *>(slot.v.p)) = static_cast<short>(count);
      break;
    case kCountLong:
      *static_cast<long *>(const_cast<void *>(slot.v.p)) = static_cast<long>(count);
      break;
    case kCountLongLong:
      *static_cast<long long *>(const_cast<void *>(slot.v.p)) = static_cast<long long>(count);
      break;
    default:
      *static_cast<int *>(const_cast<void *>(slot.v.p)) = static_cast<int>(count);
      break;
  }
}

}  // namespace

// Each slot takes one argument, however many conversions name it, so "%1$d %1$d" reads a single
// int. The kinds must already be set by process_fmt, as va_arg needs the type to step to the next
// argument.
bool process_args(SlotList &slots, va_list *ap) {
  for (size_t i = 0; i < slots.size(); ++i) {
    Slot &s = slots[i];
    switch (s.kind) {
      case kInt:
      case kShortInt:
      case kWideChar:
        s.v.i = va_arg(*ap, int);
        break;
      case kLongInt:
        s.v.i = va_arg(*ap, long);
        break;
      case kUInt:
      case kUShortInt:
        // Widening from unsigned keeps 4294967295 positive. Larger 64-bit unsigned values may turn
        // negative in the slot, and printInteger's cast back to uint64_t restores them.
        s.v.i = static_cast<int64_t>(va_arg(*ap, unsigned int));
        break;
      case kULongInt:
        s.v.i = static_cast<int64_t>(va_arg(*ap, unsigned long));
        break;
      case kLongLong:
        s.v.i = va_arg(*ap, long long);
        break;
      case kULongLong:
        s.v.i = static_cast<int64_t>(va_arg(*ap, unsigned long long));
        break;
      case kDouble:
        // Stored as long double so that floatfmt reads the same union member for both floating
        // kinds.
        s.v.f = va_arg(*ap, double);
        break;
      case kLongDouble:
        s.v.f = va_arg(*ap, long double);
        break;
      case kString:
      case kPointer:
      case kCountInt:
      case kCountShort:
      case kCountLong:
      case kCountLongLong:
      case kWideString:
        s.v.p = va_arg(*ap, const void *);
        break;
      default:
        return false;  // a position that no conversion names: its type is unknown
    }
  }
  return true;
}

bool print_all(lqs_cs_t cs, const ItemList &items, const SlotList &slots, Writer &w) {
  // A failed write ends the loop before the next item, so a later %n stores nothing.
  for (size_t i = 0; i < items.size() && !w.failed(); ++i) {
    const Item &it = items[i];
    if (it.conv == 0) {
      w.put(it.text, static_cast<size_t>(it.textLen));
      continue;
    }
    const Field f = fieldOf(it, slots);
    // Only "%%" has no slot, and its case below does not touch the pointer.
    const Slot *slot = (it.itemFlags & kTakesArg) ? &slots[static_cast<size_t>(it.argIndex)] : nullptr;
    switch (it.conv) {
      case 'd':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
      case 'p':
        printInteger(w, it, *slot, f);
        break;
      case 'c': {
        char c = static_cast<char>(slot->v.i);
        putPadded(w, &c, 1, f);
        break;
      }
      case '%':
        putPadded(w, "%", 1, f);
        break;
      case 'C': {
        char bytes[LQS_MB_TEXT_MAX];
        int n = lqs_wctext(cs, bytes, static_cast<lqs_ucs2_t>(slot->v.i));
        // A character that yields no bytes is skipped along with its padding, and printing goes
        // on, whereas a failed %S ends the call.
        if (n > 0) putPadded(w, bytes, static_cast<size_t>(n), f);
        break;
      }
      case 's': {
        const char *s = static_cast<const char *>(slot->v.p);
        if (s == nullptr) s = "";
        // With a precision, strnlen reads no further than that many bytes, so the string needs no
        // terminator within them.
        size_t n = f.precision >= 0 ? strnlen(s, static_cast<size_t>(f.precision)) : std::strlen(s);
        putPadded(w, s, n, f);
        break;
      }
      case 'S':
        if (!wcsfmt(w, cs, static_cast<const lqs_ucs2_t *>(slot->v.p), f)) return false;
        break;
      case 'n':
        // Stores the bytes counted before this item, including those that did not fit a bounded
        // buffer.
        storeCount(it, *slot, w.count());
        break;
      default:  // e E f g G
        floatfmt(w, it, *slot, f);
        break;
    }
  }
  // Catches a failure in the last item too. In stream mode, bytes may still wait in the writer's
  // buffer until flush_buffer is called.
  return !w.failed();
}

}  // namespace lqs::fmt
