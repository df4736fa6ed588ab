// The tokenizer's search: a three-state scan (skipping, in a token, inside quotes).
#include "vexra/src/util/cxstringtok.h"

#include <cstring>

#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"

namespace {
// Walks a borrowed text by moving one start and end pair over it. Making an iterator sets the
// before-first marker and takes the first step at once, so a loop tests, gets and then steps. A
// step resumes behind the previous end, while a get just reads the current span and can be
// repeated or left out. Once the none marker is set, further steps change nothing.
bool isDelimiter(const CxStringTok *tok, char c) {
  // strchr also matches the set's own terminator, so NUL is ruled out first and stays the sign for
  // the end of the text.
  return c != '\0' && tok->delimiters != nullptr && std::strchr(tok->delimiters, c) != nullptr;
}

void noToken(CxStringTok *tok) { tok->tokenStart = tok->tokenEnd = CX_TOK_NONE; }
}  // namespace

CxStringTok CxStringTokIterator(const char *text, const char *delimiters, std::uint8_t quoteMode) {
  CxStringTok tok{};
  tok.text = text;
  tok.textLength = static_cast<std::int32_t>(NysStringLen(text));
  tok.delimiters = delimiters;
  tok.quoteMode = quoteMode;
  tok.tokenStart = tok.tokenEnd = CX_TOK_BEFORE_FIRST;
  CxStringTokIterNext(&tok);
  return tok;
}

int CxStringTokIterHasNext(const CxStringTok *tok) {
  return tok != nullptr && tok->tokenStart != CX_TOK_NONE;
}

char *CxStringTokIterGet(const CxStringTok *tok) {
  if (!CxStringTokIterHasNext(tok) || tok->tokenStart < 0) return nullptr;
  const std::int32_t n = tok->tokenEnd - tok->tokenStart;
  char *out = static_cast<char *>(NysMemoryMalloc(static_cast<std::size_t>(n) + 1));
  if (out == nullptr) return nullptr;
  std::int32_t k = 0;
  for (std::int32_t i = tok->tokenStart; i < tok->tokenEnd; ++i) {
    const char c = tok->text[i];
    if (tok->quoteMode == 1 && c == '"') continue;
    out[k++] = c;
  }
  out[k] = '\0';
  return out;
}

void CxStringTokIterNext(CxStringTok *tok) {
  if (tok == nullptr || tok->tokenStart == CX_TOK_NONE) return;
  // tokenEnd is the delimiter that closed the token: in "a b" the first token is 0 to 1 and the
  // scan resumes at 2.
  const std::int32_t from = tok->tokenStart == CX_TOK_BEFORE_FIRST ? 0 : tok->tokenEnd + 1;
  if (tok->text == nullptr || from >= tok->textLength) {
    noToken(tok);
    return;
  }
  const bool quotes = tok->quoteMode == 1;
  enum { Skipping, InToken, InQuotes } state = Skipping;
  // The bound includes textLength so that the NUL there can close a last token.
  for (std::int32_t i = from; i <= tok->textLength; ++i) {
    const char c = tok->text[i];
    switch (state) {
      case Skipping:
        if (c == '\0') {
          noToken(tok);
          return;
        }
        if (isDelimiter(tok, c)) break;
        tok->tokenStart = i;
        state = quotes && c == '"' ? InQuotes : InToken;
        break;
      case InToken:
        if (c == '\0' || isDelimiter(tok, c)) {
          tok->tokenEnd = i;
          return;
        }
        if (quotes && c == '"') state = InQuotes;
        break;
      case InQuotes:
        if (c == '\0') {
          tok->tokenEnd = i;
          return;
        }
        // A closing quote does not end the token: a"b c"d is one token, handed out as ab cd.
        if (c == '"') state = InToken;
        break;
    }
  }
  noToken(tok);
}
