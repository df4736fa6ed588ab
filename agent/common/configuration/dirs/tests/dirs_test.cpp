// Tests of the configuration-file key reader, path resolution and the small text helpers.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "agent/common/configuration/dirs/agent_dirs.h"
#include "sysroot/sysroot.h"
#include "testing/test_root.h"

namespace {

// Built from the system root on each call, so the tests write the same file that the reader opens.
std::string iniPath() { return qor::sysrootPath("/etc/qoragent.ini"); }

// The longer key "agent_base_data_dir" stands first, so a match by beginning alone would return
// the wrong line for "agent_base". The quotes around a value are not part of it.
TEST(AgentIniTest, KeysAreMatchedExactlyWhateverTheirOrder) {
  qor::test::writeFile(iniPath(),
                       "# comment\n"
                       "agent_base_data_dir = /data/dir\n"
                       "agent_base_dir = \"/opt/agent\"\n");
  char buffer[64];
  EXPECT_EQ(getAgentValueFromIni(buffer, sizeof buffer, "agent_base_dir"), 0);
  EXPECT_STREQ(buffer, "/opt/agent");
  EXPECT_EQ(getAgentInstallDir(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "/opt/agent");
  // A key that is only the beginning of a name is no match.
  EXPECT_EQ(getAgentValueFromIni(buffer, sizeof buffer, "agent_base"), 1);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(getAgentValueFromIni(buffer, sizeof buffer, "server"), 1);
  // Room for four characters and the terminator: the value is cut to "/dat" and the answer is
  // still 0.
  char small[5];
  EXPECT_EQ(getAgentValueFromIni(small, sizeof small, "agent_base_data_dir"), 0);
  EXPECT_STREQ(small, "/dat");
  EXPECT_EQ(getAgentValueFromIni(nullptr, 5, "server"), 1);
}

TEST(AgentIniTest, MissingAndMalformedFiles) {
  char buffer[64] = "x";
  // No file has been written yet. That answer, 2, is kept apart from 1 and must pass unchanged
  // through readAgentBaseDir too.
  EXPECT_EQ(getAgentValueFromIni(buffer, sizeof buffer, "agent_base_dir"), 2);
  EXPECT_EQ(readAgentBaseDir(buffer, sizeof buffer), 2);
  // The wanted key stands on a good line, yet the bad line after it makes the whole read fail.
  qor::test::writeFile(iniPath(), "agent_base_dir=/opt\nno separator here\n");
  EXPECT_EQ(getAgentValueFromIni(buffer, sizeof buffer, "agent_base_dir"), 1);
  EXPECT_STREQ(buffer, "");
}

TEST(AgentIniTest, BaseDirIsResolvedOrKeptAsWritten) {
  // The first path resolves. The second climbs above the root, so it comes back as written, and
  // both calls succeed.
  struct Case {
    const char *written, *expected;
  } cases[] = {{"/opt/qor/bin/../agent", "/opt/qor/agent"}, {"/../agent", "/../agent"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.written);
    qor::test::writeFile(iniPath(), std::string("agent_base_dir=") + c.written + "\n");
    char buffer[64];
    EXPECT_EQ(readAgentBaseDir(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST(AgentIniTest, ConfigurationDirectoryLiesBelowTheRoot) {
  char buffer[512];
  EXPECT_EQ(retrieveCfgDir(buffer), 1);
  // The slash at the end belongs to the result, so a caller can append a file name directly.
  EXPECT_EQ(std::string(buffer), qor::test::root() + "/etc/");
}

TEST(ResolvePathTest, StepsUpAreRemovedOrRefused) {
  // "/a/b/../../c" needs two rounds, by way of "/a/../c". In "/opt//../x" the step up takes away
  // just the empty component between the two slashes.
  struct Case {
    const char *path;
    int result;
    const char *expected;
  } cases[] = {
      {"/opt/a/../b", 0, "/opt/b"},       {"/opt/a/..", 0, "/opt/"},
      {"/a/b/../../c", 0, "/c"},          {"/opt//../x", 0, "/opt/x"},
      {"/opt/a/..b", 0, "/opt/a/..b"},    {"/opt/a", 0, "/opt/a"},
      {"/a/../..", 1, "/a/../.."},        {"/../x", 1, "/../x"},
      {"rel/../x", 1, "rel/../x"},        {"./x", 1, "./x"},
      {"", 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    char buffer[64];
    strcpy(buffer, c.path);
    EXPECT_EQ(resolvePath(buffer), c.result);
    // Checked after refusals too: "/a/../.." fails only in its second round, and the caller's text
    // must still be untouched.
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST(PathHelpersTest, CheckPathAndSeparators) {
  EXPECT_EQ(checkPath(qor::test::root().c_str()), 1);
  EXPECT_EQ(checkPath((qor::test::root() + "/none").c_str()), 0);
  // A writable array, because the separators are replaced in place; each doubled backslash is one
  // character in the text.
  char text[] = "C:\\opt\\agent/x";
  correctWinPath(text);
  EXPECT_STREQ(text, "C:/opt/agent/x");
}

TEST(TextHelpersTest, ListMembershipTrimAndProbes) {
  // Whole items are compared, so "/opt" is not found in "/opt/lib", and empty items as in "::/a::"
  // are skipped.
  struct Case {
    const char *list, *entry;
    int result;
  } cases[] = {{"/usr/lib:/opt/lib", "/opt/lib", 1}, {"/usr/lib:/opt/lib", "/opt", 0},
               {"/usr/lib", "/usr/lib", 1},          {"", "/usr/lib", 0},
               {"::/a::", "/a", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.list);
    // A fresh copy for each case, since the search cuts the list up while it reads.
    std::string list = c.list;
    EXPECT_EQ(s1_contains_s2(list.data(), c.entry, ":"), c.result);
  }
  struct Trim {
    const char *in, *out;
  } trims[] = {{" \t a b \r\n", "a b"}, {" \v\f ", ""}, {"x", "x"}, {"", ""}};
  for (const Trim &t : trims) {
    std::string text = t.in;
    zyl_trim(text.data());
    EXPECT_STREQ(text.c_str(), t.out);
  }
  // Asked twice to show that a repeated call gives the same answer.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(checkVMType(), 4);
    EXPECT_EQ(checkVMPrereq(), 5);
  }
}

}  // namespace
