// Parsing of lqs_printf formats into literal and conversion items, and the argument kinds.
#include <cctype>

#include "lqs/lqs_fmt_internal.h"

namespace lqs::fmt {
namespace {

// A digit run's value, capped so that it cannot overflow; p moves past the digits.
int64_t get_fmt_num(const char *&p) {
  int64_t n = 0;
  while (*p >= '0' && *p <= '9') {
    if (n <= LQS_FMT_MAX_FIELD) n = n * 10 + (*p - '0');
    ++p;
  }
  return n;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int32_t kindOf(char conv, char length) {
  switch (conv) {
    case 'd':
      return length == 'h' ? kShortInt : length == 'l' ? kLongInt : length == 'L' ? kLongLong : kInt;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      return length == 'h' ? kUShortInt : length == 'l' ? kULongInt : length == 'L' ? kULongLong : kUInt;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
      return length == 'L' ? kLongDouble : kDouble;
    case 'c':
      return kInt;
    case 'C':
      return kWideChar;
    case 's':
      return kString;
    case 'S':
      return kWideString;
    case 'p':
      return kPointer;
    case 'n':
      return length == 'h' ? kCountShort : length == 'l' ? kCountLong : length == 'L' ? kCountLongLong : kCountInt;
    default:
      return kUnused;
  }
}

bool isConversion(char c) {
  switch (c) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c': case 'C': case 's':
    case 'S': case 'p': case 'n': case 'e': case 'E': case 'f': case 'g': case 'G': case '%':
      return true;
    default:
      return false;
  }
}

// Parse state of one conversion; `bad` is set when a number breaks a limit, which fails the call
// only if the conversion turns out valid.
struct Cursor {
  const char *p;
  int seq;
  int high;
  bool bad = false;
};

// '*' width or precision: the next sequential argument or "*n$"; false for digits without '$'.
bool starArg(Cursor &c, int32_t &index) {
  if (!isDigit(*c.p)) {
    index = c.seq++;
    return true;
  }
  int64_t n = get_fmt_num(c.p);
  if (*c.p != '$' || n == 0) return false;
  ++c.p;
  if (n > LQS_FMT_MAX_POSITION) c.bad = true;
  else if (n > c.high) c.high = static_cast<int>(n);
  index = static_cast<int32_t>(n - 1);
  return true;
}

int32_t fieldValue(Cursor &c, int64_t n) {
  if (n > LQS_FMT_MAX_FIELD) c.bad = true;
  return static_cast<int32_t>(n > LQS_FMT_MAX_FIELD ? 0 : n);
}

// Parses the conversion at c.p (on the '%'). Returns false for an invalid conversion, with c.p
// past the character that made it invalid (or at the format's end).
bool parseConversion(Cursor &c, Item &it) {
  ++c.p;
  bool positional = false;
  if (*c.p != '0' && isDigit(*c.p)) {
    int64_t n = get_fmt_num(c.p);
    if (*c.p == '$') {
      ++c.p;
      positional = true;
      if (n > LQS_FMT_MAX_POSITION) c.bad = true;
      else if (n > c.high) c.high = static_cast<int>(n);
      it.argIndex = static_cast<int32_t>(n > LQS_FMT_MAX_POSITION ? 0 : n - 1);
    } else {
      it.width = fieldValue(c, n);
    }
  }
  for (;; ++c.p) {
    char f = *c.p;
    if (f == '-') it.convFlags |= kLeft;
    else if (f == '+') it.convFlags |= kPlus;
    else if (f == ' ') it.convFlags |= kSpace;
    else if (f == '#') it.convFlags |= kAlt;
    else if (f == '0') it.convFlags |= kZero;
    else if (f == '\'') it.convFlags |= kGroup;
    else break;
  }
  if (isDigit(*c.p)) {
    it.width = fieldValue(c, get_fmt_num(c.p));
  } else if (*c.p == '*') {
    ++c.p;
    if (!starArg(c, it.widthArg)) {
      if (*c.p) ++c.p;
      return false;
    }
    it.itemFlags |= kWidthArg;
  }
  if (*c.p == '.') {
    ++c.p;
    if (*c.p == '*') {
      ++c.p;
      if (!starArg(c, it.precArg)) {
        if (*c.p) ++c.p;
        return false;
      }
      it.itemFlags |= kPrecArg;
    } else if (*c.p == '-') {
      ++c.p;
      get_fmt_num(c.p);
      it.precision = -1;
    } else {
      it.precision = fieldValue(c, get_fmt_num(c.p));
    }
  }
  if (*c.p == 'h') {
    it.length = 'h';
    ++c.p;
  } else if (*c.p == 'l') {
    ++c.p;
    it.length = 'l';
    if (*c.p == 'l') {
      it.length = 'L';
      ++c.p;
    }
  } else if (*c.p == 'L') {
    it.length = 'L';
    ++c.p;
  }
  char conv = *c.p;
  if (!isConversion(conv)) {
    if (conv) ++c.p;
    return false;
  }
  ++c.p;
  if (conv == 'i') conv = 'd';
  else if (conv == 'c' && it.length == 'l') conv = 'C';
  else if (conv == 's' && it.length == 'l') conv = 'S';
  it.conv = conv;
  if (conv != '%') {
    it.itemFlags |= kTakesArg;
    if (!positional) it.argIndex = c.seq++;
    it.kind = kindOf(conv, it.length);
  }
  return true;
}

}  // namespace

int process_fmt(const char *format, ItemList &items, SlotList &slots) {
  Cursor c{format, 0, 0};
  const char *literal = format;
  while (*c.p) {
    if (*c.p != '%') {
      ++c.p;
      continue;
    }
    const char *start = c.p;
    const int seq = c.seq, high = c.high;
    Item it{};
    it.precision = -1;
    c.bad = false;
    if (!parseConversion(c, it)) {
      // Printed as it stands and uses no argument: it joins the literal text around it.
      c.seq = seq;
      c.high = high;
      continue;
    }
    if (c.bad) return -1;
    if (start > literal) {
      Item *text = items.append();
      if (!text) return -1;
      text->text = literal;
      text->textLen = static_cast<int32_t>(start - literal);
    }
    Item *conv = items.append();
    if (!conv) return -1;
    *conv = it;
    literal = c.p;
  }
  if (c.p > literal) {
    Item *text = items.append();
    if (!text) return -1;
    text->text = literal;
    text->textLen = static_cast<int32_t>(c.p - literal);
  }

  const int count = c.seq > c.high ? c.seq : c.high;
  if (!slots.resize(static_cast<size_t>(count))) return -1;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item &it = items[i];
    if (it.itemFlags & kWidthArg) slots[static_cast<size_t>(it.widthArg)].kind = kInt;
    if (it.itemFlags & kPrecArg) slots[static_cast<size_t>(it.precArg)].kind = kInt;
    if (it.itemFlags & kTakesArg) slots[static_cast<size_t>(it.argIndex)].kind = it.kind;
  }
  return count;
}

}  // namespace lqs::fmt
