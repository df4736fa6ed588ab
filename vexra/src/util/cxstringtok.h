// Quote-aware tokenizer over a borrowed text: runs of delimiters separate tokens, double quotes
// (in quote mode) group delimiters into a token and are left out of it.
#pragma once

#include <cstdint>

// Token start and end markers.
constexpr std::int32_t CX_TOK_BEFORE_FIRST = -1;
constexpr std::int32_t CX_TOK_NONE = -9;

struct CxStringTok {
  const char *text;        // borrowed, unchanged while the iteration runs
  std::int32_t textLength;
  const char *delimiters;  // borrowed NUL-terminated set
  std::uint8_t quoteMode;  // 1: double quotes group characters
  std::int32_t tokenStart; // index of the current token's first character, or a marker
  std::int32_t tokenEnd;   // one past its last character, or a marker
};

// An iteration already positioned on the first token.
CxStringTok CxStringTokIterator(const char *text, const char *delimiters, std::uint8_t quoteMode);
// 1 while a token is current.
int CxStringTokIterHasNext(const CxStringTok *tok);
// A new copy of the current token (quotes left out in quote mode), or NULL.
char *CxStringTokIterGet(const CxStringTok *tok);
// Moves to the next token; after the last one nothing is current.
void CxStringTokIterNext(CxStringTok *tok);
