// Parsing of printf formats into literal texts and conversions, and the kinds of their arguments.
#include <cstring>

#include "vexra/src/util/cx_limits.h"
#include "vexra/src/util/cxlistutil.h"
#include "vexra/src/util/cxprintf.h"

namespace {

using Error = std::uint8_t;

bool isDigit1to9(char c) { return c >= '1' && c <= '9'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number that starts with 1 to 9: its value and the character after it, or no number.
bool cxPrintfParseDigits(const char *p, std::int32_t *value, const char **end) {
  // Refusing a leading 0 lets the flag and precision steps claim zeros for themselves.
  if (!isDigit1to9(*p)) return false;
  std::int64_t v = 0;
  while (isDigit(*p)) {
    // Stops adding once past INT32_MAX but still consumes the digits: 99999999999 reaches
    // 9999999999 and is then clamped to 2147483647.
    if (v < INT32_MAX) v = v * 10 + (*p - '0');
    ++p;
  }
  *value = v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v);
  *end = p;
  return true;
}

bool cxPrintfFmtListHasRoom(CxPrintfFmtList *fl) {
  return CxListEnsureCapacity(&fl->items, &fl->capacity, &fl->count, fl->count + 1) == 1;
}

CxPrintfItem *cxPrintfFmtListNewText(CxPrintfFmtList *fl, const char *first, const char *last, Error *err) {
  if (!cxPrintfFmtListHasRoom(fl)) {
    *err = 1;
    return nullptr;
  }
  CxPrintfItem *item = &fl->items[fl->count++];
  *item = CxPrintfItem{};
  item->itemKind = CX_ITEM_TEXT;
  item->textFirst = first;
  item->textLast = last;
  // -1 means absent, since 0 is a valid argument index and a valid precision.
  item->argIndex = item->widthArg = item->width = item->precisionArg = item->precision = -1;
  item->conversion = '?';
  return item;
}

CxPrintfItem *cxPrintfFmtListNewConv(CxPrintfFmtList *fl, Error *err) {
  CxPrintfItem *item = cxPrintfFmtListNewText(fl, nullptr, nullptr, err);
  if (item != nullptr) item->itemKind = CX_ITEM_CONVERSION;
  return item;
}

bool cxPrintfArgListHasIndex(CxPrintfArgList *al, std::int32_t index) {
  if (index < al->count) return true;
  // Bounds how far a number written in the format can grow the array.
  if (index >= CX_PRINTF_MAX_ARGS) return false;
  if (!CxListEnsureCapacity(&al->slots, &al->capacity, &al->count, index + 1)) return false;
  // Clears each new slot, as a zero kind marks a number not named yet: index 2 on an empty list
  // leaves slots 0 and 1 as CX_ARG_UNUSED.
  for (std::int32_t i = al->count; i <= index; ++i) al->slots[i] = CxPrintfArg{};
  al->count = index + 1;
  return true;
}

const char *cxPrintfParsePlaintext(const char *p, CxPrintfFmtList *fl, Error *err) {
  const char *end = std::strchr(p, '%');
  if (end == nullptr) end = p + std::strlen(p);
  // The item points into the format, so that text must outlive the list; the caller's check that p
  // is not at '%' keeps the range non-empty.
  cxPrintfFmtListNewText(fl, p, end - 1, err);
  return end;
}

const char *cxPrintfParseFlags(const char *p, CxPrintfItem *item) {
  for (;; ++p) {
    switch (*p) {
      case ' ': item->flags |= CX_PF_SPACE; break;
      case '#': item->flags |= CX_PF_ALT; break;
      case '\'': item->flags |= CX_PF_GROUP; break;
      case '+': item->flags |= CX_PF_PLUS; break;
      case '-': item->flags |= CX_PF_LEFT; break;
      case '0': item->flags |= CX_PF_ZERO; break;
      default: return p;
    }
  }
}

// A '*' argument: positional with "n$", else the next sequential one.
const char *parseStar(const char *p, CxPrintfFmtList *fl, std::int32_t *argIndex) {
  std::int32_t n;
  const char *end;
  // Without a '$' the digits are not consumed and the '*' takes the next sequential argument.
  if (cxPrintfParseDigits(p, &n, &end) && *end == '$') {
    *argIndex = n - 1;
    fl->positional = 1;
    return end + 1;
  }
  *argIndex = fl->sequential++;
  return p;
}

const char *cxPrintfParseWidth(const char *p, CxPrintfFmtList *fl, CxPrintfItem *item) {
  if (*p == '*') return parseStar(p + 1, fl, &item->widthArg);
  const char *end;
  return cxPrintfParseDigits(p, &item->width, &end) ? end : p;
}

const char *cxPrintfParsePrecision(const char *p, CxPrintfFmtList *fl, CxPrintfItem *item) {
  if (*p != '.') return p;
  ++p;
  if (*p == '*') return parseStar(p + 1, fl, &item->precisionArg);
  // Leading zeros belong to the number (".0" is 0, ".05" is 5); a '.' before anything but a
  // digit leaves the precision unset and the parse goes on at that character.
  if (*p == '0') {
    while (*p == '0') ++p;
    item->precision = 0;
  }
  const char *end;
  return cxPrintfParseDigits(p, &item->precision, &end) ? end : p;
}

const char *cxPrintfParseLength(const char *p, CxPrintfItem *item) {
  struct Length {
    const char *text;
    std::int32_t code;
  };
  // Longer spellings stand before their prefixes: with h first, "%hhd" would leave an h to be read
  // as the conversion and fail.
  static const Length kLengths[] = {{"hh", CX_LEN_HH}, {"h", CX_LEN_H},   {"ll", CX_LEN_LL},
                                    {"l", CX_LEN_L},   {"L", CX_LEN_BIG_L}, {"I64", CX_LEN_I64},
                                    {"j", CX_LEN_J},   {"q", CX_LEN_Q},   {"t", CX_LEN_T},
                                    {"z", CX_LEN_Z},   {"Z", CX_LEN_Z}};
  for (const Length &l : kLengths) {
    const std::size_t n = std::strlen(l.text);
    if (std::strncmp(p, l.text, n) == 0) {
      item->length = l.code;
      return p + n;
    }
  }
  return p;
}

// The argument kind of a conversion with its length.
std::uint8_t argKindOf(char conv, std::int32_t length) {
  switch (conv) {
    case 'd':
      switch (length) {
        case CX_LEN_H: return CX_ARG_SHORT;
        case CX_LEN_L: return CX_ARG_LONG;
        case CX_LEN_LL: case CX_LEN_I64: case CX_LEN_Q: return CX_ARG_LONGLONG;
        case CX_LEN_J: return CX_ARG_INTMAX;
        case CX_LEN_HH: return CX_ARG_SCHAR;
        case CX_LEN_Z: return CX_ARG_SSIZE;
        case CX_LEN_T: return CX_ARG_PTRDIFF;
        default: return CX_ARG_INT;
      }
    case 'o': case 'u': case 'x': case 'X':
      switch (length) {
        case CX_LEN_H: return CX_ARG_USHORT;
        case CX_LEN_L: return CX_ARG_ULONG;
        case CX_LEN_LL: case CX_LEN_I64: case CX_LEN_Q: return CX_ARG_ULONGLONG;
        case CX_LEN_J: return CX_ARG_UINTMAX;
        case CX_LEN_HH: return CX_ARG_UCHAR;
        case CX_LEN_Z: return CX_ARG_SIZE;
        case CX_LEN_T: return CX_ARG_PTRDIFF;
        default: return CX_ARG_UINT;
      }
    case 'a': case 'A': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
      // Only L matters here: "%lf" and "%f" both take a double.
      return length == CX_LEN_BIG_L ? CX_ARG_LONGDOUBLE : CX_ARG_DOUBLE;
    case 'c': return length == CX_LEN_L ? CX_ARG_WCHAR : CX_ARG_INT;
    case 'C': return CX_ARG_WCHAR;
    case 's': return length == CX_LEN_L ? CX_ARG_WSTRING : CX_ARG_STRING;
    case 'S': return CX_ARG_WSTRING;
    case 'p': return CX_ARG_POINTER;
    case 'n':
      switch (length) {
        case CX_LEN_H: return CX_ARG_COUNT_SHORT;
        case CX_LEN_L: case CX_LEN_Q: return CX_ARG_COUNT_LONG;
        case CX_LEN_LL: case CX_LEN_I64: return CX_ARG_COUNT_LLONG;
        case CX_LEN_HH: return CX_ARG_STRING;
        default: return CX_ARG_COUNT;
      }
    default: return CX_ARG_UNUSED;
  }
}

const char *cxPrintfParseConvChar(const char *p, CxPrintfItem *item, Error *err) {
  static const char kConversions[] = "diouxXcCsSpnaAeEfFgG";
  // strchr also finds the terminator, so the end of the format needs its own test; without it a
  // lone '%' would pass and the parser would step past the end.
  if (*p == '\0' || std::strchr(kConversions, *p) == nullptr) {
    *err = 1;
    return p;
  }
  // i and d give the same output, so the emitter needs to handle d alone.
  item->conversion = *p == 'i' ? 'd' : *p;
  item->argKind = argKindOf(item->conversion, item->length);
  return p + 1;
}

void cxPrintfSetArgListTypes(CxPrintfArgList *al, const CxPrintfItem *item, Error *err) {
  // One growth to the highest index covers value, width and precision, so the writes below stay in
  // range.
  std::int32_t highest = item->argIndex;
  if (item->widthArg > highest) highest = item->widthArg;
  if (item->precisionArg > highest) highest = item->precisionArg;
  if (!cxPrintfArgListHasIndex(al, highest)) {
    *err = 1;
    return;
  }
  // The last conversion to name an argument sets its kind: "%1$s %1$d" ends as an int, which the
  // emitter refuses for the %s.
  al->slots[item->argIndex].kind = item->argKind;
  if (item->widthArg >= 0) al->slots[item->widthArg].kind = CX_ARG_INT;
  if (item->precisionArg >= 0) al->slots[item->precisionArg].kind = CX_ARG_INT;
}

// One conversion after its '%'.
const char *cxPrintfParseConversion(const char *p, CxPrintfFmtList *fl, CxPrintfArgList *al, Error *err) {
  // item points into fl->items, so nothing may add an item before this conversion is finished:
  // growth could move the array.
  CxPrintfItem *item = cxPrintfFmtListNewConv(fl, err);
  if (item == nullptr) return p;
  std::int32_t n;
  const char *end;
  // Digits count as an argument number only before a '$'; in "%12d" p stays put and the width step
  // reads 12.
  if (cxPrintfParseDigits(p, &n, &end) && *end == '$') {
    item->argIndex = n - 1;
    fl->positional = 1;
    p = end + 1;
  }
  // Flags go before the width so that in "%08d" the 0 is a flag and 8 the width.
  p = cxPrintfParseFlags(p, item);
  p = cxPrintfParseWidth(p, fl, item);
  p = cxPrintfParsePrecision(p, fl, item);
  p = cxPrintfParseLength(p, item);
  p = cxPrintfParseConvChar(p, item, err);
  if (*err) return p;
  // Taken after the '*' arguments, matching the order in which they are passed: "%*.*f" uses 0 for
  // width, 1 for precision and 2 for the value. Positional items leave the counter alone, so the
  // second item of "%2$s %s" takes index 0.
  if (item->argIndex < 0) item->argIndex = fl->sequential++;
  cxPrintfSetArgListTypes(al, item, err);
  return p;
}

}  // namespace

int CxPrintfProcessFmts(const char *format, CxPrintfFmtList *formats, CxPrintfArgList *args) {
  if (formats == nullptr || args == nullptr) return 1;
  // Counts as parsed with both lists empty, so the caller emits nothing and gets 0.
  if (format == nullptr) return 0;
  Error err = 0;
  const char *p = format;
  while (*p != '\0' && !err) {
    if (*p != '%') {
      p = cxPrintfParsePlaintext(p, formats, &err);
    } else if (p[1] == '%') {
      cxPrintfFmtListNewText(formats, p + 1, p + 1, &err);
      p += 2;
    } else {
      p = cxPrintfParseConversion(p + 1, formats, args, &err);
    }
  }
  // After a failure the lists keep what was parsed so far; the caller must still discard them.
  return err;
}

void CxPrintfDiscardLists(CxPrintfFmtList *formats, CxPrintfArgList *args) {
  if (formats != nullptr) {
    // Frees the array first, since the reset below would lose the pointer; that reset also clears
    // the sequential counter, which CxListDiscard does not know.
    CxListDiscard(&formats->items, &formats->capacity, &formats->count);
    *formats = CxPrintfFmtList{};
  }
  if (args != nullptr) {
    CxListDiscard(&args->slots, &args->capacity, &args->count);
    *args = CxPrintfArgList{};
  }
}
