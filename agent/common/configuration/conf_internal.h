// Shared inside the configuration module: its state, the per-key rules beside tagValues and the
// text helpers that the loader and the editor both use, so they read lines the same way.
#pragma once

#include <stdint.h>

#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/common/configuration/conf_limits.h"
#include "agent/common/configuration/configuration.h"
#include "agent/common/utility/unix/fd_util.h"

// Module state.
extern char zyl_conf_init_done;
extern Mutex *zyl_conf_file_mtx;
extern char *zyl_conf_file_name;
extern char zyl_default_temp_dir[kConfTempDirSize];

namespace qor::conf {

// What a value must be: one rule for the loader's check, another for the -set option.
enum class Rule : uint8_t {
  Any,           // any text
  Never,         // nothing is accepted
  Unchecked,     // accepted without a look (also a missing value counts as fine)
  AgentVersion,  // by format version
  Id64,
  Port,
  SecurityLevel,
  LogSize,
  LogFiles,
  YesNo,
  TraceLevel,
  AutoFs,
  AbsolutePath
};

// Where a key's default comes from.
enum class Default : uint8_t { None, Text, TempDir };

// The rules of one key, in the order of tagValues.
struct KeyRule {
  Default defaultKind;
  const char *defaultText;
  Rule load;       // isValidValue
  Rule set;        // acceptReloadableVal
  bool settable;   // a name the -set option may give (discardAllButUnsupported)
  bool reloadAfterSet;  // isKeyReloadable
};

extern const KeyRule kKeyRules[CONF_KEY_COUNT];

// Holds a mutex for a scope (a NULL mutex is a no-op, as before zyl_conf_init).
class Locked {
 public:
  explicit Locked(Mutex *mutex) : mutex_(mutex) { lockMutex(mutex_); }
  ~Locked() { unlockMutex(mutex_); }
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;

 private:
  Mutex *mutex_;
};

// Replaces a key's value by a copy of text (NULL: no value) under the key's mutex; false when
// the copy could not be made (the key is then without value).
bool storeValue(int key, const char *text, size_t length);

inline bool validKey(int key) { return key >= 0 && key < CONF_KEY_COUNT; }
constexpr uint64_t keyBit(int key) { return key < 0 ? 0 : uint64_t{1} << key; }

// Whether the text satisfies the rule (version matters only for AgentVersion).
bool passes(Rule rule, const char *text, ConfFormatVersion version);

// The text with white space trimmed the way trimString does; scratch may hold the result.
std::string_view trimmed(std::string_view text, std::string &scratch);

// Lines as the loader sees them: split after each line feed, each cut at its first NUL.
// Calls visit(line, begin, end) with the byte range [begin, end) of the line in text, the line
// feed excluded; stops when visit returns false.
template <typename Visit>
void forEachLine(std::string_view text, Visit visit) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t feed = text.find('\n', begin);
    size_t end = feed == std::string_view::npos ? text.size() : feed;
    if (!visit(begin, end)) return;
    if (feed == std::string_view::npos) return;
    begin = feed + 1;
  }
}

// Loads every line of a configuration text into the table (loadConfFile without the file).
void parseConfText(std::string_view text, int reload);

// The range [begin, end) of the value of the last line that sets name, as the loader reads it:
// from after the '=' to the line's end less any carriage returns before its line feed. False
// when no line sets the name.
bool findValueRegion(std::string_view text, std::string_view name, size_t *begin, size_t *end);
// The value ranges, as findValueRegion gives them, of every line that sets name, in file order.
std::vector<std::pair<size_t, size_t>> valueRegions(std::string_view text, std::string_view name);
// The text with the region's value replaced by one blank and the value, padded with blanks to
// the region's length when shorter.
std::string editedText(std::string_view text, size_t begin, size_t end, std::string_view value);
// The text with a line feed, the comment (may be NULL), "name = value" and a line feed added.
std::string appendedText(std::string_view text, const char *comment, std::string_view name,
                         std::string_view value);

// Replaces path's contents with text through a temporary file in the same directory, written,
// synced and renamed over it; 0, or -1 (logged with the step and the path).
int replaceFile(const char *path, std::string_view text);
// The whole file into text (a regular file of at most kConfFileMax bytes, opened without
// blocking); 0, or the errno of the failed step, EINVAL and EFBIG with *refusal saying why.
int readFile(const char *path, std::string *text, qor::files::Refusal *refusal = nullptr);

}  // namespace qor::conf
