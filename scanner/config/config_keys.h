// Reading and writing single keys of the key=value text files that the configurator edits.
//
// One rule decides, for the reader and the writers alike, which line holds a key: blanks and
// tabs before a line are passed over; a line then beginning with "#" is a comment and one
// beginning with "[" a section header; any other line with a "=" is a key line whose key is the
// text before its first "=" without blanks and tabs around it. Lines may have any length.
#pragma once

#include <stdio.h>

#include <string>

namespace oxaconfig {

// Removes blanks and tabs at the start and newline, carriage-return, tab and blank characters
// at the end.
void trimString(std::string &text);

// Finds the first line of the key, within the section when one is given (key lines after a
// header whose text after the "[" begins with the section name, up to the next header), and
// gives its value without blanks and tabs at the start or white space at the end. The stream is
// read from its start.
[[nodiscard]] bool findAndReadKey(std::string *value, FILE *stream, const char *section,
                                  const char *key);

// The value of the key, else the default, else the empty text.
std::string getString(FILE *stream, const char *section, const char *key, const char *fallback);

// setKey's results besides the new length of a rewritten file.
constexpr long kSetKeyFailed = -1;
constexpr long kSetKeyAppended = 0;
constexpr long kSetKeyKept = 1;

// Writes the line "key = value" into a stream open for update. A key not yet in the file is
// appended (after a newline when the last line has none); a key found is kept when replace is
// off, and otherwise its line is replaced and the new length of the file returned (above 1): the
// caller truncates the file to it, because a stream does not shorten its file.
[[nodiscard]] long setKey(FILE *stream, const char *key, const char *value, bool replace);

// setKey with replacement on the file at the path, which is created when missing; the file is
// truncated to its new length. 0, or -1 when it cannot be opened, read or written.
[[nodiscard]] int setKeyString(const char *path, const char *key, const char *value);

}  // namespace oxaconfig
