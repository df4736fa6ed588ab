// The scanner registry file oxa.ini (which release is installed, where, when it was built, for
// which exploiters), its five-part version, the exploiter list, and the product family's common
// log directory.
#pragma once

#include <stdint.h>

#include <string>

namespace oxa {

class Installer;

// Registry keys and file name.
extern const char KeyVersion[];              // "OXA_Version"
extern const char KeyBuildDate[];            // "OXA_BuildDate"
extern const char KeyHomeDir[];              // "OXA_HomeDirectory"
extern const char KeyExploiters[];           // "OXA_Exploiters"
extern const char KeyConfigRootDirectory[];  // "OXA_ConfigRootDirectory"
extern const char OxaIniName[];              // "oxa.ini"
extern const char KeyPernithCommonDir[];     // "pernith_common_dir"
// Blank, tab, line feed, carriage return.
extern const char Blanks[];

struct OxaVersion {
  int32_t parts[5] = {0, 0, 0, 0, 0};  // major part first
  // The difference of the first pair of parts that differs; 0 when all are equal (negative:
  // this version is older).
  int64_t compare(const OxaVersion &other) const;
};

struct OxaIni {
  OxaVersion version;
  std::string buildDate;   // yy/mm/dd
  std::string exploiters;  // each id followed by ":"; ":" alone for none
  std::string homeDir;
  std::string configRoot;
};

// 0 parsed (out filled when given), -1 not a version ("7.2.0.13", "2.7", "7.2." and "" parse;
// "7..2", "x7", "-1", "1.2.3.4.5.6" and a part beyond 32 bits do not).
[[nodiscard]] int parseVersionString(const char *text, OxaVersion *out);
// "%d.%d.%d.%d", and ".%d" of the fifth part when it is 1 or more.
std::string getVersionString(const OxaVersion &version);
// yy/mm/dd as the number yymmdd; 0 when the text is not of that form.
long convertBuildDate(const std::string &text);
// Whether a package of version incoming replaces an installation of version existing: an older
// installation does, and so does the same release unless the installed build date is newer.
bool isUpgrade(const OxaIni &existing, const OxaIni &incoming);

// 0 read; 1 the file cannot be opened; 2 a required key (version, exploiters, home) is missing;
// 3 the version is not a version. out (when given) holds what was read.
[[nodiscard]] int loadOxaIniFromFile(const std::string &path, OxaIni *out);
// Writes the five lines (mode 0644) through a new file renamed over the old one, the old one kept
// for the rollback (a backup when backups are on, else the new file is recorded as created).
// 0; a backup failure code; 2 the file cannot be written.
[[nodiscard]] int saveOxaIniToFile(Installer &installer, const std::string &path,
                                   const OxaIni &ini);
// The registry text of ini, as saveOxaIniToFile writes it.
std::string oxaIniText(const OxaIni &ini);

// "/etc/oxa", or for a per-user installation the user's home joined with ".oxa" (the shared
// place when the user has no home); below the system root.
std::string getOxaIniLocation(bool perUser);
std::string getOxaIniFilename(bool perUser);
// The home directory of the user's password entry, below the system root; "" when there is none.
std::string getHomeDir();

// True when id is one of the list's entries.
bool isExploiterInOxaIni(const OxaIni &ini, const std::string &id);
// Appends id and ":" unless listed; true when it was listed already.
bool addExploiterToOxaIni(OxaIni &ini, const std::string &id);
// -1 not listed; else removes it and returns 1 when another exploiter remains, 0 when none does
// (a lone ":" counts as none).
int removeExploiterFromOxaIni(OxaIni &ini, const std::string &id);

// The common log directory named by the common-directory file, its default when the file has no
// such key; a missing file is created with the default (directories 0775, file 0664).
std::string getPernithCommonDir();

// Values that are pasted into scripts, properties files and the registry, which the root agent
// trusts: a path must hold no control character and no shell metacharacter (blanks are allowed);
// an exploiter id in addition no blank, "=" or ":" and must not be empty.
bool isSafePathValue(const std::string &path);
bool isSafeExploiterId(const std::string &id);

// Text utilities: trim() removes leading and trailing Blanks; replace() and replaceChar() replace
// every occurrence of one character by another.
void trim(std::string &text);
void replace(std::string &text, char from, char to);
void replaceChar(std::string &text, char from, char to);

}  // namespace oxa
