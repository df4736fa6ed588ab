// The text layer of the service protocol: number texts, the tokenizer, CR LF lines read from a
// Stream, the entity escaping of field text, table tags and the control line of every reply.
#pragma once

#include <stdint.h>

#include "agent/common/utility/stream/stream.h"
#include "agent/common/utility/zyl_int64.h"
#include "agent/net/net_limits.h"
#include "agent/net/string_buffer.h"

// The outcome of one service call, from the reply's control line.
typedef struct ServiceResult {
  int ok;           // 1 when the control line's rc field is 0
  int code;         // the server's result code
  zyl_int64 value;  // e.g. the server time in milliseconds
  char text[kServiceTextSize];
  char path[kServicePathSize];  // local file that received a redirected reply
} ServiceResult;

// atoi's value into *value (clamped to the int range); 1, or -1 when the value is 0 and the
// text does not begin with '0' (so " 0", "+0" and "-0" are refused, and so is "").
int stringToInt(const char *text, int *value);
// stringToZylInt64 (zyl_int64.h) serves 64-bit fields by the same rule.
int intToString(char *out, int value);                 // "%d"; 1
int zylUInt64ToString(char *out, uint64_t value);      // unsigned decimal; 1

// Splits at the whole delimiter text: with text the scan starts there, with NULL at *cursor.
// On a match the delimiter's first byte becomes NUL, *cursor moves behind the delimiter and the
// token is returned; without one NULL is returned and *cursor stays (the rest is read through
// it). NULL at once for a NULL or empty cursor text; an empty delimiter returns the whole rest.
char *xvtstrtok(char *text, const char *delimiter, char **cursor);

// One line up to CR LF (neither stored) into buf: 1 for a whole line, the Stream's negative
// result at the end of the data or on an error (buf keeps the unfinished line), 0 when the line
// would pass kNetLineMax or memory runs out.
[[nodiscard]] int32_t fetchLine(Stream *stream, StringBuffer *buf);
// Whether a fetchLine result gave a line: a whole one, or an unterminated last line.
bool gotLine(int32_t fetchResult, const StringBuffer *buf);

// The escaped text (NULL is "&nil;", "" is "&es;"); the bytes written or the first negative
// write result.
[[nodiscard]] int32_t writeChunkEncoded(Stream *stream, const char *text);
[[nodiscard]] int32_t writeLineEncoded(Stream *stream, const char *text);  // escaped, then CR LF
[[nodiscard]] int32_t writeLine(Stream *stream, const char *text);         // as is, then CR LF

// Decodes length bytes at *text in place and NUL-terminates them: the decoded length; 0 with
// an empty text for "&es;" (or its beginning), 0 with *text NULL for "&nil;" (or its
// beginning); -1 for an unknown or over-long entity name or an '&' without ';'.
[[nodiscard]] int32_t decodeXvtToken(char **text, int32_t length);
// The same over a buffer's text, size updated ("&nil;" leaves it empty); length or -1.
[[nodiscard]] int32_t decodeXvtBuffer(StringBuffer *buf);
// fetchLine and decodeXvtBuffer: 1 when a line was read and decoded, else 0.
[[nodiscard]] int readLineEncoded(Stream *stream, StringBuffer *buf);

// Tags on a fetched line.
int isTag(const StringBuffer *buf);          // "<...>", size above 2
int isEndTableTag(const StringBuffer *buf);  // "</...>", size above 3
int parseStartTable(const StringBuffer *buf, const char *name);  // exactly "<name>"
int parseEndTable(const StringBuffer *buf, const char *name);    // exactly "</name>"
int isTrueTag(const StringBuffer *buf);                          // exactly "true"

// Whether the line begins like a control line.
bool isControlLine(const char *line);
// "<response:rc,code,value:text>": 1 with result filled (path emptied), else 0 with only
// result->value changed (zeroed, as in both cases).
[[nodiscard]] int parseServiceControlData(const StringBuffer *buf, ServiceResult *result);
