// File helpers of the setup tool: %XX decoding of response-file values, replacing copies and the
// file-name part of a path.
#pragma once

#include <sys/types.h>

// Decodes '+' and %XX (upper-case hexadecimal) in place: 1 something decoded, 0 nothing to
// decode, -1 a control or non-ASCII character or a malformed escape (the text partly rewritten).
int decodeContent(char *text);
// Copies source over destination with the source's permission bits, retrying a destination that
// cannot be replaced once a second up to 40 times: 0, or -1.
int copyFile(const char *source, const char *destination);
// copyFile giving the copy exactly mode instead (it never has a wider one on the way).
int copyFileWithMode(const char *source, const char *destination, mode_t mode);
// One copy through a temporary file renamed over the destination: 1, or 0.
int copy(const char *source, const char *destination);
void oneSecondWait(void);
// The part after the last '/', or NULL when there is none.
const char *getFileName(const char *path);
