// The registry file, versions, exploiter lists, the upgrade decision and the common directory.
#include "scanner/installer/oxa_ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "scanner/installer/installer.h"
#include "testing/test_root.h"

namespace oxa {
namespace {

namespace qt = qor::test;

// Checks the registry code from the text level up: parsing and printing versions and dates,
// deciding on an upgrade, writing and reading the registry file, editing the exploiter list, and
// finding the registry and common directories. Most tests walk a table of inputs with the exact
// result code, since callers tell the kinds of failure apart by number. File tests work below the
// test root, and the write test goes through an Installer so that its rollback can be checked as
// well.
std::string at(const std::string &path) { return qt::root() + path; }

// The fifth part defaults to 0, so a version given with four parts equals a parsed text that has
// no fifth one.
OxaVersion version(int a, int b, int c, int d, int e = 0) {
  OxaVersion v;
  int parts[] = {a, b, c, d, e};
  for (int i = 0; i < 5; ++i) v.parts[i] = parts[i];
  return v;
}

TEST(OxaIniTest, VersionTexts) {
  struct {
    const char *text;
    int result;
    OxaVersion parsed;
  } cases[] = {
      {"7.2.0.13", 0, version(7, 2, 0, 13)},
      {" 2.7 ", 0, version(2, 7, 0, 0)},
      {"7.2.", 0, version(7, 2, 0, 0)},
      {"", 0, version(0, 0, 0, 0)},
      {" \t", 0, version(0, 0, 0, 0)},
      {"1.2.3.4.5", 0, version(1, 2, 3, 4, 5)},
      {"7..2", -1, {}},
      {"x7", -1, {}},
      {"-1", -1, {}},
      {"1.2.3.4.5.6", -1, {}},
      {"7.2 beta", -1, {}},
      {"99999999999", -1, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Starts from nines so that parts absent from the text must really be cleared: " 2.7 " has to
    // end as 2.7.0.0.0, not 2.7.9.9.9.
    OxaVersion v = version(9, 9, 9, 9, 9);
    ASSERT_EQ(parseVersionString(c.text, &v), c.result);
    // After a failed parse only the result code is checked, so nothing here promises what the
    // target then holds.
    if (c.result == 0) {
      EXPECT_EQ(v.compare(c.parsed), 0);
    }
  }
  // A null text is refused before the target is touched, so both pointers may be null.
  EXPECT_EQ(parseVersionString(nullptr, nullptr), -1);
  EXPECT_EQ(getVersionString(version(2, 7, 0, 13)), "2.7.0.13");
  // The fifth part is printed when it is not zero; the line above shows the same version without
  // it.
  EXPECT_EQ(getVersionString(version(2, 7, 0, 13, 1)), "2.7.0.13.1");
  EXPECT_LT(version(2, 7, 0, 13).compare(version(2, 7, 1, 0)), 0);
  EXPECT_GT(version(3, 0, 0, 0).compare(version(2, 9, 9, 9)), 0);
  // The three fields become one number that can be compared: 07/12/19 gives 7 * 10000 + 12 * 100 +
  // 19 = 71219. One-digit fields and other separators give 0, the same value as 00/00/00.
  EXPECT_EQ(convertBuildDate("07/12/19"), 71219);
  EXPECT_EQ(convertBuildDate("7/12/19"), 0);
  EXPECT_EQ(convertBuildDate("07-12-19"), 0);
  EXPECT_EQ(convertBuildDate("00/00/00"), 0);
  EXPECT_EQ(convertBuildDate(""), 0);
}

// Installed version older, equal or newer than the package's, by installed build date older,
// equal or newer.
TEST(OxaIniTest, UpgradeDecision) {
  struct {
    OxaVersion installed;
    const char *installedDate;
    bool upgrade;
  } cases[] = {
      {version(2, 7, 0, 2012), "12/07/01", true},  {version(2, 7, 0, 2012), "12/07/02", true},
      {version(2, 7, 0, 2012), "12/07/03", true},  {version(2, 7, 0, 2013), "12/07/01", true},
      {version(2, 7, 0, 2013), "12/07/02", true},  {version(2, 7, 0, 2013), "12/07/03", false},
      {version(2, 7, 0, 2014), "12/07/01", false}, {version(2, 7, 0, 2014), "12/07/02", false},
      {version(2, 7, 0, 2014), "12/07/03", false},
  };
  OxaIni package;
  package.version = version(2, 7, 0, 2013);
  package.buildDate = "12/07/02";
  // An older installed version is upgraded whatever its date, a newer one is not. With equal
  // versions the package's date must be the same or later: 12/07/02 over 12/07/02 runs, over
  // 12/07/03 it does not.
  for (const auto &c : cases) {
    OxaIni installed;
    installed.version = c.installed;
    installed.buildDate = c.installedDate;
    SCOPED_TRACE(getVersionString(c.installed) + " " + c.installedDate);
    EXPECT_EQ(isUpgrade(installed, package), c.upgrade);
  }
}

TEST(OxaIniTest, WrittenFormReadsBack) {
  OxaIni ini;
  // The file form pads the fourth part to four digits and drops the fifth, so 2.7.0.13.4 is
  // written as 2.7.0.0013.
  ini.version = version(2, 7, 0, 13, 4);
  ini.buildDate = "12/07/02";
  ini.homeDir = "/opt/pernith/oxa";
  ini.exploiters = "9901-Q58:";
  ini.configRoot = "/opt/pernith/oxa";
  std::string path = at("/etc/oxa/oxa.ini");
  qt::makeDirs(at("/etc/oxa"));
  Installer installer;
  ASSERT_EQ(saveOxaIniToFile(installer, path, ini), 0);
  EXPECT_EQ(qt::readFile(path),
            "OXA_Version = 2.7.0.0013\n"
            "OXA_BuildDate = 12/07/02\n"
            "OXA_HomeDirectory = /opt/pernith/oxa\n"
            "OXA_Exploiters = 9901-Q58:\n"
            "OXA_ConfigRootDirectory = /opt/pernith/oxa\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask keeps the set-id and sticky bits, so an unwanted one of these would fail the test
  // too.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  OxaIni back;
  ASSERT_EQ(loadOxaIniFromFile(path, &back), 0);
  // The padded 0013 must be read as decimal 13, and the fifth part comes back as 0 because it was
  // not written.
  EXPECT_EQ(back.version.compare(version(2, 7, 0, 13)), 0);
  EXPECT_EQ(back.exploiters, "9901-Q58:");
  EXPECT_EQ(back.homeDir, "/opt/pernith/oxa");
  // A new file is recorded as created; a rewrite keeps the old one for the rollback.
  EXPECT_EQ(installer.eventLog().size(), 1u);
  // The rewrite goes into the same event log as the creation. Rolling back both steps therefore
  // ends with no file, not with the first version of it.
  ini.exploiters = ":";
  ASSERT_EQ(saveOxaIniToFile(installer, path, ini), 0);
  installer.rollbackEventLog();
  EXPECT_FALSE(std::filesystem::exists(path));
  // A registry path that is a directory cannot be written.
  qt::makeDirs(path);
  EXPECT_NE(saveOxaIniToFile(installer, path, ini), 0);
}

// Result 0 means complete, 1 no readable file, 2 a missing key, 3 a bad version. Keys are
// case-sensitive, their order is free, a later line replaces an earlier one, and a carriage return
// at the line end is dropped. With result 2 the values that were found are still delivered.
TEST(OxaIniTest, ReaderRules) {
  struct {
    const char *name;
    const char *text;
    int result;
    const char *exploiters;
    const char *home;
  } cases[] = {
      {"keys in another order, no blanks, a comment",
       "# registry\nOXA_HomeDirectory=/h\nOXA_Exploiters=A1:\r\nOXA_Version=2.7.0.13\n", 0,
       "A1:", "/h"},
      {"last line wins",
       "OXA_Version=1\nOXA_Exploiters=A:\nOXA_HomeDirectory=/a\n"
       "OXA_Exploiters = B:\nOXA_HomeDirectory = /b\n",
       0, "B:", "/b"},
      {"unknown keys and lower case are ignored",
       "oxa_version=1\nOXA_Version=1\nOXA_Exploiters=:\nOXA_HomeDirectory=/h\nX=1\n", 0, ":", "/h"},
      {"bad version even with the other keys after it",
       "OXA_Version = 7.2 beta\nOXA_Exploiters=A:\nOXA_HomeDirectory=/h\n", 3, "", ""},
      {"missing home", "OXA_Version=1\nOXA_Exploiters=A:\n", 2, "A:", ""},
      {"missing exploiters", "OXA_Version=1\nOXA_HomeDirectory=/h\n", 2, "", "/h"},
      {"empty file", "", 2, "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    qt::writeFile(at("/oxa.ini"), c.text);
    OxaIni ini;
    ASSERT_EQ(loadOxaIniFromFile(at("/oxa.ini"), &ini), c.result);
    // A null target is allowed for callers who want just the result code, which must be the same.
    EXPECT_EQ(loadOxaIniFromFile(at("/oxa.ini"), nullptr), c.result);
    // After a bad version the other fields are not compared, so their content is left open.
    if (c.result == 3) continue;
    EXPECT_EQ(ini.exploiters, c.exploiters);
    EXPECT_EQ(ini.homeDir, c.home);
  }
  EXPECT_EQ(loadOxaIniFromFile(at("/none.ini"), nullptr), 1);
}

TEST(OxaIniTest, ExploiterLists) {
  struct {
    const char *list;
    const char *id;
    bool listed;
    int removed;
    const char *after;
  } cases[] = {
      {"A1:9901-Q58:", "Q58", false, -1, "A1:9901-Q58:"},
      {"A1:9901-Q58:", "9901-Q58", true, 1, "A1:"},
      {"A1:", "A1", true, 0, ""},
      {"A1:9901-Q58:", "A1", true, 1, "9901-Q58:"},
      {":A1:", "A1", true, 0, ":"},
      {":", "A1", false, -1, ":"},
      {"XA1:A1:", "A1", true, 1, "XA1:"},
      {"", "A1", false, -1, ""},
  };
  // Ids match as whole entries between colons: Q58 is not found in 9901-Q58, and removing A1 from
  // XA1:A1: leaves XA1:. The removal returns -1 when the id is not listed, 0 when no exploiter
  // remains and 1 when others do.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.list) + " - " + c.id);
    OxaIni ini;
    ini.exploiters = c.list;
    EXPECT_EQ(isExploiterInOxaIni(ini, c.id), c.listed);
    EXPECT_EQ(removeExploiterFromOxaIni(ini, c.id), c.removed);
    EXPECT_EQ(ini.exploiters, c.after);
  }
  OxaIni ini;
  ini.exploiters = ":";
  // Returns whether the id was already listed. The first call appends "9901-Q58:" to ":" and
  // returns false; the second finds it, returns true and adds no duplicate.
  EXPECT_FALSE(addExploiterToOxaIni(ini, "9901-Q58"));
  EXPECT_EQ(ini.exploiters, ":9901-Q58:");
  EXPECT_TRUE(addExploiterToOxaIni(ini, "9901-Q58"));
  EXPECT_EQ(ini.exploiters, ":9901-Q58:");
}

TEST(OxaIniTest, RegistryPlacesLieBelowTheRoot) {
  // False selects the shared registry, true the one in the user's home directory, where the
  // directory name has a leading dot.
  EXPECT_EQ(getOxaIniLocation(false), at("/etc/oxa"));
  EXPECT_EQ(getOxaIniFilename(false), at("/etc/oxa/oxa.ini"));
  // Tests run as root, whose password entry names /root.
  EXPECT_EQ(getHomeDir(), at("/root"));
  EXPECT_EQ(getOxaIniFilename(true), at("/root/.oxa/oxa.ini"));
}

TEST(OxaIniTest, CommonDirectoryFile) {
  std::string file = at("/etc/kelvad/pernith/common/cfg/log.properties");
  // With no file yet, the query itself has a side effect: it writes the default into a new file,
  // creating the directories on the way.
  EXPECT_EQ(getPernithCommonDir(), at("/usr/kelvad/pernith/common"));
  EXPECT_EQ(qt::readFile(file), "pernith_common_dir=" + at("/usr/kelvad/pernith/common") + "\n");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  ASSERT_EQ(stat(at("/etc/kelvad/pernith/common/cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0775u);
  // Blanks before the key and around the value are cut off, while the blank inside "common dir"
  // belongs to the path and stays.
  qt::writeFile(file, "# common\nother=1\n pernith_common_dir = /data/common dir \nx=2\n");
  EXPECT_EQ(getPernithCommonDir(), "/data/common dir");
  // A key with an empty value is an answer, so the result is empty and the default does not step
  // in.
  qt::writeFile(file, "pernith_common_dir=\n");
  EXPECT_EQ(getPernithCommonDir(), "");
  // Without the key the default is returned, but an existing file is left as it is, unlike the
  // case where no file exists.
  qt::writeFile(file, "something=else\n");
  EXPECT_EQ(getPernithCommonDir(), at("/usr/kelvad/pernith/common"));
  EXPECT_EQ(qt::readFile(file), "something=else\n");
}

TEST(OxaIniTest, ValuesPastedIntoScriptsAreChecked) {
  // The blank is accepted in paths, so a script that receives such a value still has to quote it.
  for (const char *ok : {"/opt/pernith/oxa", "/data/common dir", "/a-b_c.d/e+f@g,h~i%j:k=l"}) {
    EXPECT_TRUE(isSafePathValue(ok)) << ok;
  }
  // Covers shell operators, quotes, substitution, the backslash, wildcards and control characters,
  // including 0x7f at the upper end of ASCII.
  for (const char *bad : {"/opt/$(reboot)", "/a;b", "/a`b`", "/a\nb", "/a\tb", "/a|b", "/a'b",
                          "/a\"b", "/a\\b", "/a&b", "/a>b", "/a*b", "/a\x7f"}) {
    EXPECT_FALSE(isSafePathValue(bad)) << bad;
  }
  EXPECT_TRUE(isSafeExploiterId("9901-Q58"));
  // Stricter than paths: a colon would split the id into two list entries, and an empty id, a
  // blank or an = is refused as well.
  for (const char *bad : {"", "a b", "a=b", "a:b", "a;b", "a\nb", "$x"}) {
    EXPECT_FALSE(isSafeExploiterId(bad)) << bad;
  }
}

}  // namespace
}  // namespace oxa
