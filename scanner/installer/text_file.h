// Key=value text files held in memory as their lines: loaded whole, edited line by line, written
// back whole.
#pragma once

#include <stddef.h>

#include <optional>
#include <string>
#include <vector>

namespace oxa {

class Installer;

using TextLines = std::vector<std::string>;

// Empties lines, then appends every line of the file (without its line feed; a carriage return
// stays); 0, or 1 when the file cannot be read.
[[nodiscard]] int loadTextFile(TextLines &lines, const std::string &path);
// Writes every line and a line feed through a new file renamed over the old one (which keeps its
// mode; a new file gets 0644). 0, or 1 when anything failed (the old file is then whole).
[[nodiscard]] int saveTextFile(const TextLines &lines, const std::string &path);
// The same under the event log: the old file is kept for the rollback first (backupFile), unless
// the run owns it already; a new file is recorded as created.
[[nodiscard]] int saveTextFile(Installer &installer, const TextLines &lines,
                               const std::string &path);
// Prints every line and a line feed on standard output.
void dumpTextFile(const TextLines &lines);

// The position of the first "=", or none.
std::optional<size_t> findKeyValSeparator(const std::string &line);
// A line's key (the text before its first "=", or the whole line) and value, both trimmed.
std::string keyOfLine(const std::string &line);
std::string valueOfLine(const std::string &line);
// The last line whose key equals key, or NULL.
std::string *findKeyInText(TextLines &lines, const std::string &key);
// The value of the first line with an "=" whose key equals key; "" when there is none.
std::string getValueForKey(const TextLines &lines, const std::string &key);
// Every line whose key equals key becomes key=value; the number of lines changed.
int setValueForKey(TextLines &lines, const std::string &key, const std::string &value);
// Every line whose key contains text becomes key=value; the number of lines changed.
int searchStringInKeyAndReplaceValue(TextLines &lines, const std::string &text,
                                     const std::string &value);
// Replaces every occurrence of from in text, the search going on after each inserted
// replacement (so a replacement that holds from is inserted once); the number of replacements.
int replaceAll(std::string &text, const std::string &from, const std::string &to);
// Every occurrence of text in every line is replaced, the search going on after each inserted
// replacement; the number of replacements.
int searchAndReplaceString(TextLines &lines, const std::string &text,
                           const std::string &replacement);

}  // namespace oxa
