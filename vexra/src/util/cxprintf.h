// The logging library's printf engine: appends to a CxStringBuff, takes positional arguments
// ("%2$s"), converts wide arguments into a code set and groups digits; an invalid conversion
// fails the whole call. Parsing and output are separate steps so that a caller can fill the
// argument slots from its own typed values (catalogue messages do).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "lqs/lqs_codeset.h"
#include "vexra/src/util/cxstringbuff.h"

// Argument kinds: how each argument is taken and read.
enum CxPrintfArgKind : std::uint8_t {
  CX_ARG_UNUSED = 0,        // an argument number that no conversion names
  CX_ARG_INT = 10,          // d, i, c, every '*'
  CX_ARG_SHORT = 11,        // hd
  CX_ARG_LONG = 12,         // ld
  CX_ARG_LONGLONG = 13,     // lld, I64d, qd
  CX_ARG_INTMAX = 14,       // jd
  CX_ARG_UINT = 20,         // o u x X
  CX_ARG_USHORT = 21,       // with h
  CX_ARG_ULONG = 22,        // with l
  CX_ARG_ULONGLONG = 23,    // with ll, I64, q
  CX_ARG_UINTMAX = 24,      // with j
  CX_ARG_DOUBLE = 30,       // a A e E f F g G
  CX_ARG_LONGDOUBLE = 31,   // with L
  CX_ARG_SCHAR = 40,        // hhd
  CX_ARG_UCHAR = 41,        // hho hhu hhx hhX
  CX_ARG_WCHAR = 42,        // C, lc: the low 16 bits are a UCS-2 character
  CX_ARG_POINTER = 50,      // p
  CX_ARG_COUNT = 60,        // n
  CX_ARG_COUNT_SHORT = 61,  // hn
  CX_ARG_COUNT_LONG = 62,   // ln, qn
  CX_ARG_COUNT_LLONG = 63,  // lln, I64n
  CX_ARG_STRING = 70,       // s (and hhn)
  CX_ARG_WSTRING = 71,      // S, ls
  CX_ARG_SSIZE = 80,        // zd
  CX_ARG_SIZE = 81,         // zo zu zx zX
  CX_ARG_PTRDIFF = 90,      // with t
};

// Conversion flags.
enum : std::int32_t {
  CX_PF_LEFT = 0x1,    // '-'
  CX_PF_ZERO = 0x2,    // '0'
  CX_PF_PLUS = 0x4,    // '+'
  CX_PF_SPACE = 0x8,   // ' '
  CX_PF_ALT = 0x10,    // '#'
  CX_PF_GROUP = 0x20,  // '\''
};

// Length codes.
enum : std::int32_t {
  CX_LEN_NONE = 0,
  CX_LEN_L = 10,
  CX_LEN_LL = 11,
  CX_LEN_BIG_L = 12,
  CX_LEN_H = 20,
  CX_LEN_HH = 21,
  CX_LEN_I64 = 30,
  CX_LEN_J = 40,
  CX_LEN_Q = 50,
  CX_LEN_T = 60,
  CX_LEN_Z = 70,
};

// One argument value: a 64-bit integer, a pointer or an extended-precision number.
union CxPrintfValue {
  std::int64_t i;
  const void *p;
  long double ld;
};

struct CxPrintfArg {
  std::uint8_t kind;  // CxPrintfArgKind
  CxPrintfValue value;
};

constexpr std::uint8_t CX_ITEM_CONVERSION = 0;
constexpr std::uint8_t CX_ITEM_TEXT = 1;

struct CxPrintfItem {
  std::uint8_t itemKind;    // CX_ITEM_TEXT or CX_ITEM_CONVERSION
  const char *textFirst;    // literal text: first and last character (inclusive)
  const char *textLast;
  std::int32_t argIndex;    // from 0; -1 none
  std::uint8_t argKind;
  std::int32_t flags;
  std::int32_t widthArg;    // -1 none
  std::int32_t width;       // -1 none
  std::int32_t precisionArg;
  std::int32_t precision;
  std::int32_t length;      // length code
  char conversion;          // '?' until parsed; 'i' stored as 'd'
};

// The parsed format; a zero-filled record is empty.
struct CxPrintfFmtList {
  std::int32_t sequential;   // next sequential argument
  std::uint8_t positional;   // some n$ form was used
  std::int32_t count;
  std::int32_t capacity;
  CxPrintfItem *items;
};

// The argument slots; a zero-filled record is empty.
struct CxPrintfArgList {
  std::int32_t count;
  std::int32_t capacity;
  CxPrintfArg *slots;
};

// Append the formatted text; the number of bytes appended, 0 for a NULL buffer, a format that
// does not parse or arguments that cannot be taken (nothing is appended then). After an output
// error (%n, a NULL string, an unconvertible wide character, no memory) the text appended
// before it stays and is counted. The code set (NULL: the default) serves the wide conversions.
std::int32_t CxStringBuffPrintf(lqs_cs_t cs, CxStringBuff *buffer, const char *format, ...);
std::int32_t CxStringBuffPrintfV(lqs_cs_t cs, CxStringBuff *buffer, const char *format, va_list args);
// The same with value i in argument slot i, copied unchecked: each must already be what its
// conversion reads (a 64-bit integer, a pointer of the right kind, an extended-precision number).
std::int32_t CxStringBuffPrintfA(lqs_cs_t cs, CxStringBuff *buffer, const char *format, const CxPrintfValue *values);

// Parses a format into the two lists (which start empty): 0 parsed, 1 failed.
int CxPrintfProcessFmts(const char *format, CxPrintfFmtList *formats, CxPrintfArgList *args);
// The output of parsed lists whose slots are filled: the bytes appended; *error is set to 1 when
// the output stopped early. A slot whose kind does not fit its conversion (a string conversion
// over a number) stops it too, so nothing is ever read through a value that is not a pointer.
std::int32_t cxPrintfEmitAll(lqs_cs_t cs, CxStringBuff *buffer, const CxPrintfFmtList *formats,
                             const CxPrintfArgList *args, std::uint8_t *error);
// Frees both lists and leaves them empty.
void CxPrintfDiscardLists(CxPrintfFmtList *formats, CxPrintfArgList *args);
