// The scanner registry file, versions and exploiter lists.
#include "scanner/installer/oxa_ini.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "scanner/installer/file_ops.h"
#include "scanner/installer/installer.h"
#include "scanner/installer/settings.h"
#include "scanner/installer/text_file.h"
#include "scanner/installer/unix/oxa_system.h"
#include "sysroot/sysroot.h"

namespace oxa {

// Reads, compares and writes the text registry that describes one installation, and edits the list
// of ids kept in it. A load runs from the file's lines through forEachKeyValue() into an OxaIni; a
// save turns the OxaIni back into text and hands it to replaceFileContent() with the caller's
// Installer. The functions that add and remove ids change only the OxaIni in memory, so a caller
// has to save it before the change reaches the disk. The common log directory is looked up with
// the same line reader, but with an Installer of its own.
const char KeyVersion[] = "OXA_Version";
const char KeyBuildDate[] = "OXA_BuildDate";
const char KeyHomeDir[] = "OXA_HomeDirectory";
const char KeyExploiters[] = "OXA_Exploiters";
const char KeyConfigRootDirectory[] = "OXA_ConfigRootDirectory";
const char OxaIniName[] = "oxa.ini";
const char KeyPernithCommonDir[] = "pernith_common_dir";
const char Blanks[] = " \t\n\r";

namespace {

constexpr char kSharedIniDir[] = "/etc/oxa";
constexpr char kPerUserIniDir[] = ".oxa";
// Ends in "/" because getPernithCommonDir() appends the file name with a plain +.
constexpr char kCommonCfgDir[] = "/etc/kelvad/pernith/common/cfg/";
constexpr char kCommonCfgFile[] = "log.properties";
constexpr char kDefaultCommonDir[] = "/usr/kelvad/pernith/common";
constexpr mode_t kCommonCfgDirMode = 0775;
constexpr mode_t kCommonCfgFileMode = 0664;
// The separator the registry writer puts between key and value.
constexpr char kIniSeparator[] = " = ";

// The range from tab to carriage return also takes in vertical tab and form feed, which Blanks
// lacks. Plain comparisons keep the test independent of the locale and valid for negative char
// values.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Visits the key and value of each line of the file that has an "=", in file order, until visit
// returns false; false when the file cannot be read.
template <typename Visit>
bool forEachKeyValue(const std::string &path, Visit visit) {
  TextLines lines;
  // The whole file is loaded before the first visit, so a failed read never leaves a visitor's
  // results half filled.
  if (loadTextFile(lines, path) != 0) return false;
  for (const std::string &line : lines) {
    if (!findKeyValSeparator(line)) continue;
    // A visitor that stops the walk still gets true from this function; one that stops because of
    // an error must keep its own flag, as loadOxaIniFromFile() does.
    if (!visit(keyOfLine(line), valueOfLine(line))) break;
  }
  return true;
}

}  // namespace

int64_t OxaVersion::compare(const OxaVersion &other) const {
  for (int i = 0; i < 5; ++i) {
    if (parts[i] != other.parts[i]) {
      return static_cast<int64_t>(parts[i]) - static_cast<int64_t>(other.parts[i]);
    }
  }
  return 0;
}

int parseVersionString(const char *text, OxaVersion *out) {
  if (text == nullptr) return -1;
  OxaVersion version;
  const char *p = text;
  while (isSpace(*p)) ++p;
  // Text without a leading digit skips the parts and is judged by the end check alone: "" passes
  // as all zeros, "x7" stops at the x and fails.
  if (isDigit(*p)) {
    for (int part = 0;; ++part) {
      // Reached with part 5 only when a digit follows the fifth dot, so "1.2.3.4.5." still parses
      // while "1.2.3.4.5.6" does not.
      if (part >= 5) return -1;
      int64_t value = 0;
      while (isDigit(*p)) {
        value = value * 10 + (*p++ - '0');
        // Tested after each digit, so value is at most INT32_MAX before the next multiplication
        // and the 64-bit arithmetic can't overflow, however long the number is.
        if (value > INT32_MAX) return -1;
      }
      version.parts[part] = static_cast<int32_t>(value);
      if (*p != '.') break;
      ++p;
      if (!isDigit(*p)) break;  // a final "." ends the parts
    }
  }
  while (isSpace(*p)) ++p;
  if (*p != '\0') return -1;
  // Written only after the whole text was accepted; on failure the caller's version keeps its old
  // value.
  if (out != nullptr) *out = version;
  return 0;
}

std::string getVersionString(const OxaVersion &version) {
  const int32_t *v = version.parts;
  std::string text = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." +
                     std::to_string(v[2]) + "." + std::to_string(v[3]);
  if (v[4] >= 1) text += "." + std::to_string(v[4]);
  return text;
}

long convertBuildDate(const std::string &text) {
  if (text.size() != 8 || text[2] != '/' || text[5] != '/') return 0;
  std::string digits = text.substr(0, 2) + text.substr(3, 2) + text.substr(6, 2);
  // "08/11/05" becomes "081105" and then 81105; atol reads decimal, so the leading zero does no
  // harm.
  long value = atol(digits.c_str());
  return value >= 1 ? value : 0;
}

bool isUpgrade(const OxaIni &existing, const OxaIni &incoming) {
  int64_t order = existing.version.compare(incoming.version);
  if (order != 0) return order < 0;
  // A date that can't be converted counts as 0: an undated package doesn't replace a dated
  // installation of the same version, but it does replace an undated one.
  return convertBuildDate(incoming.buildDate) >= convertBuildDate(existing.buildDate);
}

// When a key occurs twice the later line wins. out stays untouched for the results 1 and 3, and is
// filled for 0 and 2.
int loadOxaIniFromFile(const std::string &path, OxaIni *out) {
  OxaIni ini;
  bool haveVersion = false, haveExploiters = false, haveHome = false, badVersion = false;
  bool read = forEachKeyValue(path, [&](const std::string &key, const std::string &value) {
    if (key == KeyExploiters) {
      ini.exploiters = value;
      haveExploiters = true;
    } else if (key == KeyVersion) {
      OxaVersion version;
      if (parseVersionString(value.c_str(), &version) != 0) {
        badVersion = true;
        return false;
      }
      ini.version = version;
      haveVersion = true;
    } else if (key == KeyBuildDate) {
      ini.buildDate = value;
    } else if (key == KeyHomeDir) {
      ini.homeDir = value;
      haveHome = true;
    } else if (key == KeyConfigRootDirectory) {
      ini.configRoot = value;
    }
    return true;
  });
  if (!read) return 1;
  if (badVersion) return 3;
  if (out != nullptr) *out = ini;
  // The flags record that a key was seen, not that its value has content. A missing build date or
  // configuration root isn't an error.
  return haveVersion && haveExploiters && haveHome ? 0 : 2;
}

std::string oxaIniText(const OxaIni &ini) {
  const int32_t *v = ini.version.parts;
  char version[64];
  snprintf(version, sizeof version, "%d.%d.%d.%04d", v[0], v[1], v[2], v[3]);
  std::string text;
  auto line = [&](const char *key, const std::string &value) {
    text += key;
    text += kIniSeparator;
    text += value;
    text += '\n';
  };
  line(KeyVersion, version);
  line(KeyBuildDate, ini.buildDate);
  line(KeyHomeDir, ini.homeDir);
  line(KeyExploiters, ini.exploiters);
  line(KeyConfigRootDirectory, ini.configRoot);
  return text;
}

int saveOxaIniToFile(Installer &installer, const std::string &path, const OxaIni &ini) {
  // Tells a failed backup, whose code is passed on, from any other failure, which becomes 2.
  bool inBackup = false;
  int status =
      replaceFileContent(installer, path, oxaIniText(ini), kRegistryFileMode, false, &inBackup);
  if (status == kFileOpOk) return 0;
  return inBackup ? status : 2;
}

std::string getHomeDir() {
  std::string home = sys::passwordHomeDirectory();
  // An empty home is not mapped below the system root, because getOxaIniLocation() recognizes a
  // missing home by the empty string.
  return home.empty() ? home : qor::sysrootPath(home.c_str());
}

std::string getOxaIniLocation(bool perUser) {
  if (perUser) {
    std::string home = getHomeDir();
    if (!home.empty()) return makeFileName(home, kPerUserIniDir);
  }
  return qor::sysrootPath(kSharedIniDir);
}

std::string getOxaIniFilename(bool perUser) {
  return makeFileName(getOxaIniLocation(perUser), OxaIniName);
}

bool isExploiterInOxaIni(const OxaIni &ini, const std::string &id) {
  size_t start = 0;
  const std::string &list = ini.exploiters;
  // With a closing ":" the last round starts at the end of the list, finds an empty entry and ends
  // the loop. Empty entries never match, so ":" alone lists nobody.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start && list.substr(start, end - start) == id) return true;
    start = end + 1;
  }
  return false;
}

bool addExploiterToOxaIni(OxaIni &ini, const std::string &id) {
  if (isExploiterInOxaIni(ini, id)) return true;
  // Relies on the list being empty or ending in ":", or the new id would fuse with the last one;
  // ":" and ABC give ":ABC:".
  ini.exploiters += id + ":";
  return false;
}

int removeExploiterFromOxaIni(OxaIni &ini, const std::string &id) {
  std::string entry = id + ":";
  std::string &list = ini.exploiters;
  size_t at = 0;
  for (;;) {
    at = list.find(entry, at);
    if (at == std::string::npos) return -1;
    // A match counts only at the start of an entry. Removing BC from "ABC:BC:" first hits position
    // 1, inside ABC, moves on and erases at position 4, leaving "ABC:".
    if (at == 0 || list[at - 1] == ':') break;
    ++at;
  }
  list.erase(at, entry.size());
  // Another exploiter remains when any text other than ":" is left.
  return list.find_first_not_of(':') != std::string::npos ? 1 : 0;
}

std::string getPernithCommonDir() {
  std::string result = qor::sysrootPath(kDefaultCommonDir);
  std::string cfgDir = qor::sysrootPath(kCommonCfgDir);
  std::string file = cfgDir + kCommonCfgFile;
  bool read = forEachKeyValue(file, [&](const std::string &key, const std::string &value) {
    if (key != KeyPernithCommonDir) return true;
    result = value;
    // Stops at the first matching key, so here the first line wins, unlike in the registry.
    return false;
  });
  if (read) return result;
  // Only a missing file is created; one that exists but can't be read is left alone and the
  // default is used.
  if (sys::linkInfo(file).type != sys::FileType::Missing) return result;
  // The directories stay whatever happens later in the run: a private log is not rolled back.
  Installer setup;
  (void)createPath(setup, cfgDir, kCommonCfgDirMode);
  std::string line = std::string(KeyPernithCommonDir) + "=" + result + "\n";
  (void)writeNewContent(setup.fs(), file, line, kCommonCfgFileMode);
  return result;
}

namespace {

bool hasUnsafeCharacter(const std::string &text, const char *alsoRefused) {
  static const char kShellMeta[] = "`$\"'\\;&|<>*?()[]{}!";
  // The unsigned type keeps bytes from 0x80 up out of the control-character test; as negative
  // values they would be refused.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
    if (strchr(kShellMeta, c) != nullptr || strchr(alsoRefused, c) != nullptr) return true;
  }
  return false;
}

}  // namespace

bool isSafePathValue(const std::string &path) { return !hasUnsafeCharacter(path, ""); }

bool isSafeExploiterId(const std::string &id) {
  // ":" separates the ids of the list and "=" separates key from value, so either would break the
  // registry line.
  return !id.empty() && !hasUnsafeCharacter(id, " =:");
}

void trim(std::string &text) {
  size_t first = text.find_first_not_of(Blanks);
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  // Can't be npos, because a character outside Blanks was found above.
  size_t last = text.find_last_not_of(Blanks);
  text = text.substr(first, last - first + 1);
}

void replace(std::string &text, char from, char to) {
  for (char &c : text) {
    if (c == from) c = to;
  }
}

void replaceChar(std::string &text, char from, char to) { replace(text, from, to); }

}  // namespace oxa
