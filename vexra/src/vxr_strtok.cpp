// The name tokenizer that splits lists of names; with no delimiters every character is a token.
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/vxr_event.h"

namespace {

// Each iterator function tests this before it skips or scans, since isDelimiter hands the set to
// the search without a NULL check.
bool hasDelimiters(const VxrStrTok &it) { return it.delimiters != nullptr && *it.delimiters != '\0'; }

bool isDelimiter(const VxrStrTok &it, char c) {
  // The terminator is ruled out before the search, so the scanning loops stop at the end of the
  // text.
  return c != '\0' && NysStringChr(it.delimiters, c) != nullptr;
}

const char *skipDelimiters(const VxrStrTok &it) {
  const char *p = it.pos;
  while (isDelimiter(it, *p)) ++p;
  return p;
}

}  // namespace

VxrStrTok VxrStrTokIterator(const char *text, const char *delimiters) {
  return VxrStrTok{text, delimiters};
}

bool VxrStrTokIterHasNext(VxrStrTok it) {
  if (it.pos == nullptr || *it.pos == '\0') return false;
  if (!hasDelimiters(it)) return true;
  return *skipDelimiters(it) != '\0';
}

// The token is a fresh allocation that passes to the caller; NULL means no token is left or no
// memory.
char *VxrStrTokIterGet(VxrStrTok it) {
  if (!VxrStrTokIterHasNext(it)) return nullptr;
  if (!hasDelimiters(it)) {
    char one[2] = {*it.pos, '\0'};
    return NysStringDup(one);
  }
  const char *start = skipDelimiters(it);
  const char *end = start;
  while (*end != '\0' && !isDelimiter(it, *end)) ++end;
  auto length = static_cast<std::size_t>(end - start);
  auto *token = static_cast<char *>(NysMemoryMalloc(length + 1));
  if (token == nullptr) return nullptr;
  for (std::size_t i = 0; i < length; ++i) token[i] = start[i];
  token[length] = '\0';
  return token;
}

// Stops on the delimiter behind the token and leaves it for the next skip: for "a,,b" with "," pos
// moves from 0 to 1, and the next token is "b", so no empty token arises.
VxrStrTok VxrStrTokIterNext(VxrStrTok it) {
  if (it.pos == nullptr || *it.pos == '\0') return it;
  if (!hasDelimiters(it)) return VxrStrTok{it.pos + 1, it.delimiters};
  const char *p = skipDelimiters(it);
  while (*p != '\0' && !isDelimiter(it, *p)) ++p;
  return VxrStrTok{p, it.delimiters};
}
