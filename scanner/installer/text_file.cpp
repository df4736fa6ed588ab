// Key=value text-file editing.
#include "scanner/installer/text_file.h"

#include "scanner/installer/file_ops.h"
#include "scanner/installer/installer_limits.h"
#include "scanner/installer/log_stream.h"
#include "scanner/installer/oxa_ini.h"
#include "scanner/installer/unix/oxa_fs.h"

namespace oxa {

namespace {

// Every line gets a line feed, so a file whose last line had none gains one when it is loaded and
// saved. No lines at all give an empty text.
std::string joinLines(const TextLines &lines) {
  std::string text;
  for (const std::string &line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace

int loadTextFile(TextLines &lines, const std::string &path) {
  lines.clear();
  std::string text;
  if (!sys::readWholeFile(path, &text, limits::kTextFileMax)) return 1;
  size_t start = 0;
  // A final line feed adds no empty line, while empty lines in between are kept: "a\n\nb\n" gives
  // "a", "" and "b".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return 0;
}

int saveTextFile(const TextLines &lines, const std::string &path) {
  return writeNewContent(sys::systemFileSystem(), path, joinLines(lines), kNewFileMode, true) ==
                 kFileOpOk
             ? 0
             : 1;
}

int saveTextFile(Installer &installer, const TextLines &lines, const std::string &path) {
  return replaceFileContent(installer, path, joinLines(lines), kNewFileMode, true) == kFileOpOk ? 0
                                                                                                : 1;
}

void dumpTextFile(const TextLines &lines) { consoleText(joinLines(lines)); }

std::optional<size_t> findKeyValSeparator(const std::string &line) {
  size_t at = line.find('=');
  if (at == std::string::npos) return std::nullopt;
  return at;
}

std::string keyOfLine(const std::string &line) {
  // Without a "=", find returns npos and substr takes the whole line, so such a line is its own
  // key.
  std::string key = line.substr(0, line.find('='));
  trim(key);
  return key;
}

std::string valueOfLine(const std::string &line) {
  size_t at = line.find('=');
  // Only the first "=" separates: "a=b=c" has the value "b=c".
  std::string value = at == std::string::npos ? std::string() : line.substr(at + 1);
  trim(value);
  return value;
}

// The pointer leads into lines and is valid only until the vector grows or is replaced.
std::string *findKeyInText(TextLines &lines, const std::string &key) {
  std::string *found = nullptr;
  for (std::string &line : lines) {
    // There is no break, so with duplicate keys the last line wins, whereas getValueForKey takes
    // the first.
    if (keyOfLine(line) == key) found = &line;
  }
  return found;
}

std::string getValueForKey(const TextLines &lines, const std::string &key) {
  for (const std::string &line : lines) {
    // A bare line "key" is passed over and doesn't hide a later "key=1". A line "key=" returns "",
    // which the caller can't tell from a missing key.
    if (findKeyValSeparator(line) && keyOfLine(line) == key) return valueOfLine(line);
  }
  return std::string();
}

int setValueForKey(TextLines &lines, const std::string &key, const std::string &value) {
  int count = 0;
  for (std::string &line : lines) {
    // A line without "=" matches too and becomes key=value. Nothing is appended: 0 tells the
    // caller that the key isn't there.
    if (keyOfLine(line) != key) continue;
    line = key + "=" + value;
    ++count;
  }
  return count;
}

int searchStringInKeyAndReplaceValue(TextLines &lines, const std::string &text,
                                     const std::string &value) {
  int count = 0;
  for (std::string &line : lines) {
    std::string key = keyOfLine(line);
    if (key.find(text) == std::string::npos) continue;
    line = key + "=" + value;
    ++count;
  }
  return count;
}

int replaceAll(std::string &text, const std::string &from, const std::string &to) {
  // An empty string is found at every position, so the loop below would not end.
  if (from.empty()) return 0;
  int count = 0;
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Going on behind the inserted text keeps it from being searched again: "aa" with "a" replaced
    // by "ab" becomes "abab" after two replacements.
    at += to.size();
    ++count;
  }
  return count;
}

int searchAndReplaceString(TextLines &lines, const std::string &text,
                           const std::string &replacement) {
  int count = 0;
  for (std::string &line : lines) count += replaceAll(line, text, replacement);
  return count;
}

}  // namespace oxa
