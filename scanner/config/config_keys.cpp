// Key=value lines: the one matching rule, the reader and the two writers.
#include "scanner/config/config_keys.h"

#include <string.h>

#include <vector>

#include "scanner/config/config_files.h"
#include "scanner/config/config_limits.h"
#include "scanner/config/unix/config_os.h"

namespace oxaconfig {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The carriage return counts as white space, so values from files with CRLF line ends come out
// without it.
bool isTrailingSpace(char c) { return c == '\n' || c == '\r' || isBlank(c); }

enum class LineKind { kOther, kSection, kKey };

// Classifies one line (without its newline). For a header, *key receives the text after "[";
// for a key line, the key and the value as the reader gives it.
LineKind classify(const std::string &line, std::string *key, std::string *value) {
  size_t start = 0;
  while (start < line.size() && isBlank(line[start])) ++start;
  if (start == line.size() || line[start] == '#') return LineKind::kOther;
  if (line[start] == '[') {
    // The text is kept raw, closing bracket included: "[log]" gives "log]". The reader therefore
    // compares only its beginning with the section name.
    key->assign(line, start + 1, std::string::npos);
    return LineKind::kSection;
  }
  // Only the first "=" splits the line, so "a = b=c" gives the key "a" and the value "b=c".
  size_t equals = line.find('=', start);
  if (equals == std::string::npos) return LineKind::kOther;
  key->assign(line, start, equals - start);
  trimString(*key);
  value->assign(line, equals + 1, std::string::npos);
  trimString(*value);
  return LineKind::kKey;
}

// A line of the file: where it starts, its length with its newline, and the text without it.
struct Line {
  size_t start;
  // Counts the newline, so start plus size is the offset of the next line and setKey can cut out
  // the whole line.
  size_t size;
  std::string text;
};

// Reads the whole stream from its start.
bool readAll(FILE *stream, std::string *content) {
  // Besides rewinding, the seek is what C requires when a stream open for update turns from
  // writing to reading, as happens when setKey is called repeatedly on one stream.
  if (fseek(stream, 0, SEEK_SET) != 0) return false;
  char block[kCopyBlockSize];
  size_t n;
  while ((n = fread(block, 1, sizeof block, stream)) > 0) content->append(block, n);
  // fread gives 0 both at the end and on an error; only ferror tells them apart.
  return ferror(stream) == 0;
}

// "a=1\nb" gives {0, 4, "a=1"} and {4, 1, "b"}. Empty content gives no lines, and a final newline
// adds no empty one.
std::vector<Line> splitLines(const std::string &content) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    size_t next = end == std::string::npos ? content.size() : end + 1;
    size_t textEnd = end == std::string::npos ? content.size() : end;
    lines.push_back(Line{start, next - start, content.substr(start, textEnd - start)});
    start = next;
  }
  return lines;
}

// The flush brings write errors out here and puts the text into the file before a caller truncates
// it through the descriptor.
bool writeAll(FILE *stream, const std::string &text) {
  return fwrite(text.data(), 1, text.size(), stream) == text.size() && fflush(stream) == 0;
}

}  // namespace

void trimString(std::string &text) {
  size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  size_t end = text.size();
  while (end > start && isTrailingSpace(text[end - 1])) --end;
  text.assign(text, start, end - start);
}

bool findAndReadKey(std::string *value, FILE *stream, const char *section, const char *key) {
  if (value == nullptr || stream == nullptr || key == nullptr) return false;
  std::string content;
  if (!readAll(stream, &content)) return false;
  // Without a section every key line counts, even below headers; with one, lines before the first
  // matching header are passed over.
  bool wanted = section == nullptr;
  size_t sectionLength = section == nullptr ? 0 : strlen(section);
  std::string name, text;
  for (const Line &line : splitLines(content)) {
    switch (classify(line.text, &name, &text)) {
      case LineKind::kSection:
        // A prefix match: "log" selects "[log]" and also "[logging]". Each header decides anew, so
        // a section that appears twice is searched in both places.
        if (section != nullptr) wanted = name.compare(0, sectionLength, section) == 0;
        break;
      case LineKind::kKey:
        if (wanted && name == key) {
          *value = text;
          return true;
        }
        break;
      case LineKind::kOther:
        break;
    }
  }
  return false;
}

std::string getString(FILE *stream, const char *section, const char *key, const char *fallback) {
  std::string value;
  // A key present with an empty value gives the empty text, not the fallback.
  if (findAndReadKey(&value, stream, section, key)) return value;
  return fallback == nullptr ? std::string() : std::string(fallback);
}

long setKey(FILE *stream, const char *key, const char *value, bool replace) {
  if (stream == nullptr || key == nullptr || value == nullptr) return kSetKeyFailed;
  std::string content;
  if (!readAll(stream, &content)) return kSetKeyFailed;
  std::string newLine = std::string(key) + kKeyValueSeparator + value + "\n";

  std::string name, text;
  for (const Line &line : splitLines(content)) {
    // Sections play no part here: the first line with the key is taken, whichever header it stands
    // under.
    if (classify(line.text, &name, &text) != LineKind::kKey || name != key) continue;
    if (!replace) return kSetKeyKept;
    // Setting a to 1 in "a=12345\nb=2\n" gives "a = 1\nb=2\n", 10 bytes instead of 12; until the
    // caller truncates, the old last two bytes remain behind it. The length is at least 4, from
    // separator and newline, so it never equals kSetKeyKept or kSetKeyAppended.
    std::string rewritten = content.substr(0, line.start) + newLine +
                            content.substr(line.start + line.size);
    if (fseek(stream, 0, SEEK_SET) != 0 || !writeAll(stream, rewritten)) return kSetKeyFailed;
    return static_cast<long>(rewritten.size());
  }

  // An empty file counts as ending with a newline.
  if (!content.empty() && content.back() != '\n') newLine.insert(0, "\n");
  if (fseek(stream, 0, SEEK_END) != 0 || !writeAll(stream, newLine)) return kSetKeyFailed;
  return kSetKeyAppended;
}

int setKeyString(const char *path, const char *key, const char *value) {
  os::Fd fd = openFile(path);
  // Taken before the move hands the descriptor to the stream, since the truncation below still
  // needs its number.
  int raw = fd.get();
  os::TextStream stream(std::move(fd), "r+");
  if (!stream.valid()) return -1;
  long result = setKey(stream.get(), key, value, true);
  // Only a rewrite returns more than kSetKeyKept; an append has already grown the file and needs
  // no cut.
  if (result > kSetKeyKept && !os::truncateDescriptor(raw, static_cast<off_t>(result))) {
    result = kSetKeyFailed;
  }
  bool closed = stream.close();
  return result == kSetKeyFailed || !closed ? -1 : 0;
}

}  // namespace oxaconfig
