// Reading and writing the plain message source of the catalogue compiler.
#include "tools/catalog/catalog_source.h"

#include <cctype>
#include <climits>
#include <cstdio>

namespace qor::catalog {
namespace {

// A decimal number running to the end of the digits; false when there is none or it is too big.
bool readNumber(const std::string &s, size_t &pos, int &value) {
  size_t start = pos;
  long long v = 0;
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
    v = v * 10 + (s[pos] - '0');
    // Tested after each digit, so v stays far below the range of long long; 2147483648 is refused
    // at its last digit, with value left unset.
    if (v > INT_MAX) return false;
    ++pos;
  }
  value = static_cast<int>(v);
  return pos > start;
}

bool validUtf8(const std::string &s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation byte such
    // as 0x80 matches no pattern and gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    unsigned long cp = n == 1 ? c : n == 2 ? (c & 0x1f) : n == 3 ? (c & 0x0f) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    // The smallest code point for each length, indexed by n, which refuses overlong forms: C0 AF
    // decodes to 0x2f, below 0x80.
    static const unsigned long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n;
  }
  return true;
}

// Appends the unescaped text of one physical line; returns false for a bad escape. `more` is set
// when the line ends with a continuation backslash.
bool unescape(const std::string &line, size_t pos, std::string &out, bool &more, std::string &why) {
  more = false;
  for (size_t i = pos; i < line.size(); ++i) {
    char c = line[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    // Only an unpaired backslash gets here, since a pair is consumed together below: a line ending
    // in two backslashes yields one and does not continue.
    if (i + 1 == line.size()) {
      more = true;
      return true;
    }
    char e = line[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      default:
        if (e >= '0' && e <= '7') {
          int v = 0, digits = 0;
          while (digits < 3 && i < line.size() && line[i] >= '0' && line[i] <= '7') {
            v = v * 8 + (line[i] - '0');
            ++i;
            ++digits;
          }
          // The digit loop stops one past the escape and the for loop steps again, so without this
          // the next character would be lost.
          --i;
          if (v == 0 || v > 0xff) {
            why = "octal escape must give a byte from 1 to 255";
            return false;
          }
          out += static_cast<char>(v);
        } else {
          why = std::string("unknown escape \\") + e;
          return false;
        }
    }
  }
  return true;
}

}  // namespace

// Reads line by line: $set opens a set, and a numbered line adds a message to it once its
// continuation lines are joined and the whole text is checked. On failure, sets still holds what
// was read before the bad line.
bool parseSource(const std::string &text, Sets &sets, std::string &error) {
  sets.clear();
  Messages *current = nullptr;
  size_t lineNo = 0, pos = 0;
  auto fail = [&](size_t at, const std::string &why) {
    error = "line " + std::to_string(at) + ": " + why;
    return false;
  };
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // One past the newline, or size() + 1 when the last line has none.
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '$') {
      if (line.size() == 1 || line[1] == ' ' || line[1] == '\t') continue;  // comment
      if (line.compare(0, 4, "$set") == 0 && line.size() > 4 && (line[4] == ' ' || line[4] == '\t')) {
        size_t p = line.find_first_not_of(" \t", 4);
        int number = 0;
        if (p == std::string::npos || !readNumber(line, p, number)) return fail(lineNo, "$set needs a number");
        // Text after the number is ignored once a blank separates it: "$set 3 errors" opens set 3,
        // while "$set 3x" is refused.
        if (line.find_first_not_of(" \t", p) != std::string::npos && line[p] != ' ' && line[p] != '\t')
          return fail(lineNo, "$set needs a number");
        if (sets.count(number)) return fail(lineNo, "set " + std::to_string(number) + " given twice");
        current = &sets[number];
        continue;
      }
      return fail(lineNo, "unknown directive " + line.substr(0, line.find_first_of(" \t")));
    }
    size_t p = 0;
    int number = 0;
    if (!readNumber(line, p, number) || number <= 0) return fail(lineNo, "a message line starts with its number (1 or more)");
    if (p < line.size() && line[p] != ' ' && line[p] != '\t') return fail(lineNo, "a blank must follow the message number");
    if (current == nullptr) return fail(lineNo, "message before the first $set");
    if (current->count(number)) return fail(lineNo, "message " + std::to_string(number) + " given twice");
    const size_t firstLine = lineNo;
    std::string body, why;
    bool more = false;
    // Skips exactly one blank, so further blanks belong to the text; a bare number gives an empty
    // message.
    if (p < line.size() && !unescape(line, p + 1, body, more, why)) return fail(lineNo, why);
    while (more) {
      // pos exceeds the size only when the line before ran to the end without a newline, leaving
      // nothing to join.
      if (pos > text.size()) return fail(firstLine, "continuation at the end of the file");
      end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      line = text.substr(pos, end - pos);
      pos = end + 1;
      ++lineNo;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Starts at column 0: leading blanks are kept, and a '$' or a number here is plain text.
      if (!unescape(line, 0, body, more, why)) return fail(lineNo, why);
    }
    // unescape refuses an octal zero, so a NUL found here stood raw in the source.
    if (body.find('\0') != std::string::npos) return fail(firstLine, "the text holds a NUL byte");
    // Checked on the joined text because escapes may spell a character byte by byte: \303\251 is
    // valid together, though neither byte is alone.
    if (!validUtf8(body)) return fail(firstLine, "the text is not UTF-8");
    (*current)[number] = body;
  }
  return true;
}

// The inverse of unescape: line breaks, tabs and backslashes are escaped, so the message stays on
// one physical line.
std::string sourceLine(int number, const std::string &text) {
  std::string line = std::to_string(number);
  if (text.empty()) return line;
  line += ' ';
  for (char c : text) {
    switch (c) {
      case '\n': line += "\\n"; break;
      case '\t': line += "\\t"; break;
      case '\r': line += "\\r"; break;
      case '\\': line += "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char oct[5];
          // Always three digits, the most unescape takes, so a digit that follows stays text: byte
          // 1 and then "7" gives \0017.
          std::snprintf(oct, sizeof oct, "\\%03o", static_cast<unsigned char>(c));
          line += oct;
        } else {
          line += c;
        }
    }
  }
  return line;
}

}  // namespace qor::catalog
