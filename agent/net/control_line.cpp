// Table tags and the control line that closes every reply:
//   "<response:" rc "," code "," value ":" text ">"
// rc and code are int texts, value a 64-bit text; the text may be empty but holds no ':'.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/net/xvt_text.h"

namespace {

// Matches buffered reply text against table tags and takes the closing control line apart into a
// ServiceResult. The tag tests go by the buffer's size, while parseServiceControlData cuts up a
// copy of its own, so the caller's buffer stays as it was. Its fields are filled only after the
// whole line has been accepted; a refused line changes nothing but value, which is 0.
constexpr char kControlStart[] = "<response:";
constexpr char kControlWord[] = "response";

bool textIs(const StringBuffer *buf, const char *a, const char *b, const char *c) {
  // The lengths must add up before a byte is compared, so memcmp cannot run past the buffer. With
  // "<", "ab" and ">" only a buffer of size 4 can match.
  size_t la = strlen(a), lb = strlen(b), lc = strlen(c);
  return static_cast<size_t>(buf->size) == la + lb + lc && memcmp(buf->data, a, la) == 0 &&
         memcmp(buf->data + la, b, lb) == 0 && memcmp(buf->data + la + lb, c, lc) == 0;
}

}  // namespace

int isTag(const StringBuffer *buf) {
  return buf->size > 2 && buf->data[0] == '<' && buf->data[buf->size - 1] == '>';
}

int isEndTableTag(const StringBuffer *buf) {
  // Four characters at least, so "</>" with no name is not an end tag.
  return buf->size > 3 && buf->data[0] == '<' && buf->data[1] == '/' &&
         buf->data[buf->size - 1] == '>';
}

int parseStartTable(const StringBuffer *buf, const char *name) {
  return textIs(buf, "<", name, ">");
}

int parseEndTable(const StringBuffer *buf, const char *name) {
  return textIs(buf, "</", name, ">");
}

int isTrueTag(const StringBuffer *buf) { return textIs(buf, "true", "", ""); }

bool isControlLine(const char *line) {
  // sizeof counts the closing NUL, so 10 characters are compared. A match covers the start only;
  // parsing may still refuse the line.
  return strncmp(line, kControlStart, sizeof kControlStart - 1) == 0;
}

int parseServiceControlData(const StringBuffer *buf, ServiceResult *result) {
  result->value = 0;
  // A NUL inside would end the fields early, away from the closing '>'.
  if (!isTag(buf) || memchr(buf->data, '\0', static_cast<size_t>(buf->size)) != nullptr) return 0;
  std::string copy(buf->data, static_cast<size_t>(buf->size));
  char *cursor = nullptr;
  // Begins behind the '<'. From "<response:0,5,12:done>" the word is "response", numbers is
  // "0,5,12" and the cursor is left at "done>".
  char *word = xvtstrtok(&copy[1], ":", &cursor);
  if (word == nullptr || strcmp(word, kControlWord) != 0) return 0;
  char *numbers = xvtstrtok(nullptr, ":", &cursor);
  if (numbers == nullptr) return 0;
  char *text = cursor;
  if (strchr(text, ':') != nullptr) return 0;
  char *inner = nullptr;
  char *rcText = xvtstrtok(numbers, ",", &inner);
  char *codeText = xvtstrtok(nullptr, ",", &inner);
  // inner is what follows the second number; a comma in it would mean a fourth field.
  if (rcText == nullptr || codeText == nullptr || strchr(inner, ',') != nullptr) return 0;
  int rc, code;
  zyl_int64 value;
  if (stringToInt(rcText, &rc) != 1 || stringToInt(codeText, &code) != 1 ||
      stringToZylInt64(inner, &value) != 1)
    return 0;
  size_t textLength = strlen(text) - 1;  // without the closing '>'
  if (textLength > kServiceTextSize - 1) textLength = kServiceTextSize - 1;
  // A return of 1 says only that the line was well formed; whether the server reported success is
  // in ok, 1 for an rc of 0.
  result->ok = rc == 0 ? 1 : 0;
  result->code = code;
  result->value = value;
  memcpy(result->text, text, textLength);
  result->text[textLength] = '\0';
  result->path[0] = '\0';
  return 1;
}
