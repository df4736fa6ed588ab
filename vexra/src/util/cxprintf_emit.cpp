// Output of parsed printf formats: integers, floating point (the digit work shared with lqs),
// narrow and wide characters and strings.
#include <climits>
#include <clocale>
#include <cstring>
#include <new>
#include <string>

#include "lqs/lqs_digit_group.h"
#include "lqs/lqs_float_digits.h"
#include "lqs/lqs_limits.h"
#include "lqs/lqs_wstring.h"
#include "vexra/src/util/cx_limits.h"
#include "vexra/src/util/cxprintf.h"

namespace {

using Error = std::uint8_t;

// Appends n copies of a character; false when the buffer cannot grow.
bool appendRepeat(CxStringBuff *b, char c, std::int64_t n) {
  if (n <= 0) return true;
  // The bound comes first: a count above INT32_MAX would change value in the cast to 32 bits.
  if (n > INT32_MAX || !cxStringBuffHasCapacity(b, static_cast<std::int32_t>(n))) return false;
  std::memset(b->data + b->length, c, static_cast<std::size_t>(n));
  b->length += n;
  b->data[b->length] = '\0';
  return true;
}

// Appends text padded with spaces to the width (after it with '-').
void appendPadded(CxStringBuff *b, const char *text, std::int32_t len, std::int32_t width, std::int32_t flags,
                  Error *err) {
  // One of the two pad runs is empty: width 6 with "abc" gives three spaces before it, or after it
  // with CX_PF_LEFT. A failure part-way leaves what was already appended.
  const std::int32_t pad = width > len ? width - len : 0;
  const bool left = (flags & CX_PF_LEFT) != 0;
  if (!appendRepeat(b, ' ', left ? 0 : pad) || !cxStringBuffAppendBytes(b, text, len) ||
      !appendRepeat(b, ' ', left ? pad : 0))
    *err = 1;
}

// Relies on the enum's numbering: 50 to 71 holds the pointer, count and string kinds, so a number
// kind added in that range would be taken for a pointer.
bool isPointerKind(std::uint8_t kind) { return kind >= CX_ARG_POINTER && kind <= CX_ARG_WSTRING; }

bool isFloatKind(std::uint8_t kind) { return kind == CX_ARG_DOUBLE || kind == CX_ARG_LONGDOUBLE; }

// Kinds whose slot may hold a sign-extended 32-bit value, which the unsigned conversions must cut
// back to 32 bits.
bool is32BitKind(std::uint8_t kind) {
  switch (kind) {
    case CX_ARG_INT: case CX_ARG_SHORT: case CX_ARG_UINT: case CX_ARG_USHORT:
    case CX_ARG_SCHAR: case CX_ARG_UCHAR: case CX_ARG_WCHAR:
      return true;
    default:
      return false;
  }
}

// A slot read as an integer, whatever its kind.
std::int64_t slotInteger(const CxPrintfArg &slot) {
  return isFloatKind(slot.kind) ? static_cast<std::int64_t>(slot.value.ld) : slot.value.i;
}

long double slotFloat(const CxPrintfArg &slot) {
  return isFloatKind(slot.kind) ? slot.value.ld : static_cast<long double>(slot.value.i);
}

// Width or precision from its argument (low 32 bits) or the item; false when out of range.
bool resolveNumber(const CxPrintfArgList *al, std::int32_t argIndex, std::int32_t fixed, std::int32_t *out) {
  // A negative index means no '*' argument, so the number parsed from the format is used, itself
  // -1 when there is none.
  if (argIndex < 0) {
    *out = fixed;
    return true;
  }
  // A width or precision is a number: a pointer (a text whose parameter is a string) is refused.
  if (argIndex >= al->count || isPointerKind(al->slots[argIndex].kind)) return false;
  *out = static_cast<std::int32_t>(static_cast<std::uint32_t>(slotInteger(al->slots[argIndex])));
  return true;
}

std::string cxPrintfDoThousandSep(const std::string &digits) {
  const lconv *lc = std::localeconv();
  if (lc == nullptr || lc->thousands_sep == nullptr || lc->grouping == nullptr) return digits;
  std::string grouped = lqs::groupDigits(digits, lc->thousands_sep, lc->grouping);
  if (grouped.size() > static_cast<std::size_t>(CX_PRINTF_INT_WORK_SIZE)) grouped.erase(0, grouped.size() - CX_PRINTF_INT_WORK_SIZE);
  return grouped;
}

void cxPrintfEmitInteger(CxStringBuff *b, const CxPrintfItem &item, const CxPrintfArg &slot, std::int32_t width,
                         std::int32_t precision, Error *err) {
  const char conv = item.conversion;
  std::int32_t flags = item.flags;
  std::uint64_t magnitude;
  const char *prefix = "";
  if (conv == 'd') {
    const std::int64_t v = slotInteger(slot);
    // Negating in unsigned arithmetic keeps the lowest int64 value defined: its magnitude
    // 9223372036854775808 does not fit the signed type.
    magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    if (v < 0) prefix = "-";
    else if (flags & CX_PF_PLUS) prefix = "+";
    else if (flags & CX_PF_SPACE) prefix = " ";
  } else {
    magnitude = static_cast<std::uint64_t>(slotInteger(slot));
    // An int slot holding -1 is 64 one bits after sign extension; the mask makes %x print ffffffff
    // rather than sixteen f's.
    if (is32BitKind(slot.kind)) magnitude &= 0xFFFFFFFFu;
  }
  // No precision means at least one digit; a given one turns zero padding off, so "%05.3d" of 7 is
  // "007" after two spaces.
  if (precision < 0) precision = 1;
  else flags &= ~CX_PF_ZERO;
  if (precision == 0 && magnitude == 0) return;

  // The digits, written backwards from the end of a buffer that holds any 64-bit value in octal.
  const unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : 10;
  const char *digitSet = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char buffer[24];
  char *end = buffer + sizeof buffer;
  char *first = end;
  // Zero yields no digits here; its single "0" comes from the default precision of 1, as a leading
  // zero below.
  for (std::uint64_t m = magnitude; m != 0; m /= base) *--first = digitSet[m % base];
  const char *digits = first;
  auto count = static_cast<std::int32_t>(end - first);
  std::string grouped;
  if ((flags & CX_PF_GROUP) && (conv == 'd' || conv == 'u')) {
    // Grouping comes before the precision zeros, and separators count as digits: 1234567 grouped
    // as "1,234,567" has count 9, so a precision of 8 adds no zero.
    grouped = cxPrintfDoThousandSep(std::string(first, end));
    digits = grouped.data();
    count = static_cast<std::int32_t>(grouped.size());
  }

  std::int32_t zeros = precision > count ? precision - count : 0;
  // A zero value has count 0 and so gets no 0x; octal adds its 0 only if the precision has not
  // already put one in front.
  if ((flags & CX_PF_ALT) && count > 0) {
    if (conv == 'o' && zeros == 0) zeros = 1;
    if (conv == 'x' || conv == 'p') prefix = "0x";
    if (conv == 'X') prefix = "0X";
  }
  const auto prefixLength = static_cast<std::int32_t>(std::strlen(prefix));
  // 64-bit because a precision near INT32_MAX plus the prefix would overflow 32 bits.
  const std::int64_t used = static_cast<std::int64_t>(prefixLength) + zeros + count;
  const std::int64_t pad = width > used ? width - used : 0;
  const bool left = (flags & CX_PF_LEFT) != 0;
  // Zero padding goes between prefix and digits, so "%+06d" of 42 uses 3, pads 3 and gives
  // "+00042"; CX_PF_LEFT overrides it.
  const bool zeroPad = !left && (flags & CX_PF_ZERO) != 0;
  if (!appendRepeat(b, ' ', left || zeroPad ? 0 : pad) || !cxStringBuffAppendBytes(b, prefix, prefixLength) ||
      !appendRepeat(b, '0', std::int64_t{zeros} + (zeroPad ? pad : 0)) ||
      !cxStringBuffAppendBytes(b, digits, count) || !appendRepeat(b, ' ', left ? pad : 0))
    *err = 1;
}

// Translates bit by bit, so that the values of the two flag sets need not agree.
unsigned lqsFlags(std::int32_t flags) {
  unsigned f = 0;
  if (flags & CX_PF_LEFT) f |= lqs::fp::kLeft;
  if (flags & CX_PF_ZERO) f |= lqs::fp::kZero;
  if (flags & CX_PF_PLUS) f |= lqs::fp::kPlus;
  if (flags & CX_PF_SPACE) f |= lqs::fp::kSpace;
  if (flags & CX_PF_ALT) f |= lqs::fp::kAlt;
  if (flags & CX_PF_GROUP) f |= lqs::fp::kGroup;
  return f;
}

void cxPrintfEmitDouble(CxStringBuff *b, const CxPrintfItem &item, const CxPrintfArg &slot, std::int32_t width,
                        std::int32_t precision, Error *err) {
  const long double v = slotFloat(slot);
  if (item.conversion == 'a' || item.conversion == 'A') {
    // Accepted, but only the sign and the padding are produced.
    const char *sign = v < 0 ? "-" : (item.flags & CX_PF_PLUS) ? "+" : (item.flags & CX_PF_SPACE) ? " " : "";
    appendPadded(b, sign, static_cast<std::int32_t>(std::strlen(sign)), width, item.flags, err);
    return;
  }
  lqs::fp::Spec spec;
  spec.conv = item.conversion;
  spec.precision = precision;
  spec.width = width;
  spec.flags = lqsFlags(item.flags);
  // The text goes straight into the buffer, so that the zero run of a huge precision or the
  // padding of a huge width is never built in memory first; a conversion that does not fit
  // leaves the buffer as it was.
  struct BuffSink {
    CxStringBuff *b;
    // Sticky: after the first failure the later pieces are dropped instead of leaving a hole in
    // the text.
    bool ok;
    void put(const char *p, std::size_t n) {
      ok = ok && n <= INT32_MAX && cxStringBuffAppendBytes(b, p, static_cast<std::int32_t>(n)) == 1;
    }
    void fill(char c, std::size_t n) { ok = ok && n <= INT32_MAX && appendRepeat(b, c, static_cast<std::int64_t>(n)); }
  } sink{b, true};
  // Kept as a length, not a pointer, since growth may move data.
  const std::int32_t before = b->length;
  try {
    const lqs::fp::Numeric numeric = lqs::fp::numericFromLocale();
    lqs::fp::writePieces(sink, lqs::fp::layout(v, spec, numeric), spec.width, spec.flags, numeric.decimalPoint);
  } catch (const std::bad_alloc &) {
    sink.ok = false;
  }
  if (!sink.ok) {
    // A buffer that never got storage has no terminator to restore.
    if (b->data != nullptr) {
      b->length = before;
      b->data[before] = '\0';
    }
    *err = 1;
  }
}

void cxPrintfEmitUChars(CxStringBuff *b, const CxPrintfItem &item, const CxPrintfArg &slot, std::int32_t width,
                        std::int32_t precision, Error *err) {
  if (item.conversion == 'c') {
    // Passed on with an explicit length of 1, so a zero character is appended like any other.
    const char c = static_cast<char>(slotInteger(slot) & 0xFF);
    appendPadded(b, &c, 1, width, item.flags, err);
    return;
  }
  // A slot keeps the kind of the last conversion naming it: "%1$s %1$d" leaves an int slot, and
  // reading it as a string would follow a number.
  if (slot.kind != CX_ARG_STRING || slot.value.p == nullptr) {
    *err = 1;
    return;
  }
  const char *s = static_cast<const char *>(slot.value.p);
  // With a precision the string need not be terminated, since no more than that many bytes are
  // looked at: "%.3s" of "abcdef" takes 3.
  const std::size_t len = precision >= 0 ? strnlen(s, static_cast<std::size_t>(precision)) : std::strlen(s);
  appendPadded(b, s, static_cast<std::int32_t>(len), width, item.flags, err);
}

void cxPrintfEmitWChars(lqs_cs_t cs, CxStringBuff *b, const CxPrintfItem &item, const CxPrintfArg &slot,
                        std::int32_t width, std::int32_t precision, Error *err) {
  // Converted aside first, because the padding depends on the byte length in the target code set,
  // known only afterwards.
  CxStringBuff converted{};
  if (item.argKind == CX_ARG_WCHAR) {
    char bytes[LQS_MB_TEXT_MAX];
    const int n = lqs_wctext(cs, bytes, static_cast<lqs_ucs2_t>(slotInteger(slot) & 0xFFFF));
    if (n < 0 || !cxStringBuffAppendBytes(&converted, bytes, n)) *err = 1;
  } else if (slot.kind != CX_ARG_WSTRING || slot.value.p == nullptr ||
             !CxStringBuffAppendWStrN(&converted, cs, static_cast<const lqs_ucs2_t *>(slot.value.p),
                                      precision >= 0 ? precision : -1)) {
    *err = 1;
  }
  // data is still null if nothing was stored, so the empty literal takes its place.
  if (!*err) appendPadded(b, converted.data == nullptr ? "" : converted.data, converted.length, width, item.flags, err);
  CxStringBuffDiscard(&converted);
}

}  // namespace

std::int32_t cxPrintfEmitAll(lqs_cs_t cs, CxStringBuff *buffer, const CxPrintfFmtList *formats,
                             const CxPrintfArgList *args, std::uint8_t *error) {
  Error local = 0;
  // Not cleared here: the caller must start *error at 0, or the loop below never runs.
  Error *err = error != nullptr ? error : &local;
  if (buffer == nullptr || formats == nullptr || args == nullptr) {
    *err = 1;
    return 0;
  }
  const std::int32_t before = buffer->length;
  for (std::int32_t i = 0; i < formats->count && !*err; ++i) {
    const CxPrintfItem &item = formats->items[i];
    if (item.itemKind == CX_ITEM_TEXT) {
      // textLast is inclusive, hence the 1: "abc" has a distance of 2 and 3 bytes.
      if (!cxStringBuffAppendBytes(buffer, item.textFirst, static_cast<std::int32_t>(item.textLast - item.textFirst + 1)))
        *err = 1;
      continue;
    }
    // The plain forms most records are made of, %s and %d without flags, width or precision,
    // give the same text as the general way without its steps.
    if (item.flags == 0 && item.widthArg < 0 && item.precisionArg < 0 && item.width <= 0 &&
        item.precision < 0 && item.argIndex >= 0 && item.argIndex < args->count) {
      const CxPrintfArg &slot = args->slots[item.argIndex];
      // Both kinds are checked, as the slot may have been retyped by a later conversion; a null
      // string falls through to the general path, which reports the error.
      if (item.conversion == 's' && item.argKind == CX_ARG_STRING && slot.kind == CX_ARG_STRING &&
          slot.value.p != nullptr) {
        if (!CxStringBuffAppendStr(buffer, static_cast<const char *>(slot.value.p))) *err = 1;
        continue;
      }
      if (item.conversion == 'd') {
        if (!CxStringBuffAppendInt64(buffer, slotInteger(slot))) *err = 1;
        continue;
      }
    }
    std::int32_t width;
    std::int32_t precision;
    if (!resolveNumber(args, item.widthArg, item.width, &width) ||
        !resolveNumber(args, item.precisionArg, item.precision, &precision) || item.argIndex < 0 ||
        item.argIndex >= args->count) {
      *err = 1;
      break;
    }
    // A '*' argument can supply any negative precision; each means none given.
    if (precision < 0) precision = -1;
    const CxPrintfArg &slot = args->slots[item.argIndex];
    switch (item.conversion) {
      case 'd': case 'o': case 'u': case 'x': case 'X': case 'p':
        cxPrintfEmitInteger(buffer, item, slot, width, precision, err);
        break;
      case 'a': case 'A': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
        cxPrintfEmitDouble(buffer, item, slot, width, precision, err);
        break;
      case 'c': case 's':
        // %lc and %ls keep the letters c and s, so the wide forms are told apart by argument kind.
        if (item.argKind == CX_ARG_WCHAR || item.argKind == CX_ARG_WSTRING)
          cxPrintfEmitWChars(cs, buffer, item, slot, width, precision, err);
        else
          cxPrintfEmitUChars(buffer, item, slot, width, precision, err);
        break;
      case 'C': case 'S':
        cxPrintfEmitWChars(cs, buffer, item, slot, width, precision, err);
        break;
      default:  // n, and anything unparsed
        *err = 1;
        break;
    }
  }
  // A difference, so text in the buffer before the call is not counted, while text kept after an
  // error is.
  return buffer->length - before;
}
