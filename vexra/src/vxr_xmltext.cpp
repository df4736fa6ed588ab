// Text placed into XML records: escaping for attributes and elements, and CDATA sections that
// survive any content.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vexra/src/vxr_xmlformatter.h"

namespace {

// Length of the well-formed UTF-8 character at text that XML 1.0 allows, or 0.
int xmlCharLength(const unsigned char *text) {
  unsigned c = text[0];
  if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
  int length;
  std::uint32_t code;
  if ((c & 0xE0) == 0xC0) {
    length = 2;
    code = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3;
    code = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4;
    code = c & 0x07;
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;  // also stops at the NUL
    code = (code << 6) | (text[i] & 0x3F);
  }
  static const std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kShortest[length] || code > 0x10FFFF) return 0;
  if ((code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF) return 0;
  return length;
}

// Printable ASCII that a kind of text carries as it is: all of it but the characters its escape
// replaces (Specials).
template <char... Specials>
struct PlainAscii {
  bool plain[256] = {};
  constexpr PlainAscii() {
    for (int c = 0x20; c < 0x7F; ++c) plain[c] = true;
    for (char c : {Specials...}) plain[static_cast<unsigned char>(c)] = false;
  }
  // The first byte in [p, end) that is not plain (end when there is none); the text starts at
  // begin.
  const unsigned char *skip(const unsigned char *begin, const unsigned char *p, const unsigned char *end) const {
#if defined(__SSE2__)
    // Sixteen at a time; the last sixteen of a text that has them end at its end, overlapping
    // what was passed over already.
    for (; end - p >= 16; p += 16) {
      const int mask = stops(p);
      if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
    if (p < end && end - begin >= 16) {
      const int mask = stops(end - 16) >> (16 - (end - p));
      return mask != 0 ? p + __builtin_ctz(static_cast<unsigned>(mask)) : end;
    }
#else
    (void)begin;
#endif
    while (p < end && plain[*p]) ++p;
    return p;
  }

#if defined(__SSE2__)
  // One bit for each of the sixteen bytes at p that is not plain: a byte below 0x20 or from 0x80
  // up is below 0x20 as a signed byte.
  static int stops(const unsigned char *p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i stop = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    for (char c : {Specials...}) stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
    return _mm_movemask_epi8(stop);
  }
#endif
};
// Element and attribute text alike (tab, line feed and carriage return are below the printable).
constexpr PlainAscii<'&', '<', '>', '"'> kPlainMarkup;
constexpr PlainAscii<']'> kPlainCData;

// Appends text, each character through escape(c) when it gives a replacement. Runs of plain
// ASCII (most of any record) are passed over without a look at each character's form.
template <class Plain, class Escape>
void appendFiltered(CxStringBuff *out, const char *text, const Plain &isPlain, Escape escape) {
  if (text == nullptr) return;
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *const begin = p;
  const unsigned char *const end = p + std::strlen(text);
  const unsigned char *run = p;  // start of the bytes not yet appended
  auto flush = [&](const unsigned char *upTo) {
    if (upTo > run)
      cxStringBuffAppendBytes(out, reinterpret_cast<const char *>(run),
                              static_cast<std::int32_t>(upTo - run));
  };
  for (;;) {
    p = isPlain.skip(begin, p, end);
    if (p == end) break;
    int length = xmlCharLength(p);
    const char *replacement = length == 0 ? "?" : escape(p);
    if (replacement == nullptr) {
      p += length;
      continue;
    }
    flush(p);
    CxStringBuffAppendStr(out, replacement);
    p += length == 0 ? 1 : length;
    // A CDATA split keeps the '>' of "]]>" for the next section.
    if (replacement[0] == ']') p += 2;
    run = p;
  }
  flush(p);
}

// The reference for a character that would be read as markup, or NULL.
const char *markupReference(unsigned char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return nullptr;
  }
}

}  // namespace

void vxrXMLAppendEscaped(CxStringBuff *out, const char *text) {
  appendFiltered(out, text, kPlainMarkup, [](const unsigned char *c) { return markupReference(*c); });
}

void vxrXMLAppendAttribute(CxStringBuff *out, const char *text) {
  appendFiltered(out, text, kPlainMarkup, [](const unsigned char *c) -> const char * {
    // A reader turns these into blanks in an attribute value: only references keep them.
    switch (*c) {
      case '\t': return "&#9;";
      case '\n': return "&#10;";
      case '\r': return "&#13;";
      default: return markupReference(*c);
    }
  });
}

void vxrXMLAppendCData(CxStringBuff *out, const char *text) {
  appendFiltered(out, text, kPlainCData, [](const unsigned char *c) -> const char * {
    // "]]>" would end the section: close it after "]]" and open a new one for the ">".
    if (c[0] == ']' && c[1] == ']' && c[2] == '>') return "]]]]><![CDATA[>";
    return nullptr;
  });
}
