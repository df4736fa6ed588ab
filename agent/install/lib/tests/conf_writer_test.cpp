// Tests of the configuration-file writer: the file loads back with the same values, its layout,
// the optional keys, resolution of the directories, and the whole-file replacement.
#include "agent/install/lib/conf_writer.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "agent/common/configuration/configuration.h"
#include "agent/common/utility/zyl_files.h"
#include "sysroot/sysroot.h"
#include "testing/test_root.h"

namespace {

using qor::test::readFile;

// The field's size is deduced from the array, so a pointer does not compile here. Longer text is
// cut: a field of 5 bytes keeps four characters and the terminator.
template <size_t N>
void set(char (&field)[N], const char *text) {
  strncpy(field, text, N - 1);
  field[N - 1] = '\0';
}

// A record with every optional text filled in. Its numbers all differ, so two number keys swapped
// by the writer would show up when the file is loaded back. Tests change their own copy.
AgentConfFileParams fullParams() {
  AgentConfFileParams p;
  memset(&p, 0, sizeof p);
  set(p.agent_version, "7.2.2.21");
  // This is 2^62 + 1, the size of a real id. A detour through a double, exact only to 53 bits,
  // would lose the final 1.
  p.agentid = 4611686018427387905LL;
  set(p.scan_group, "Group A");
  set(p.server, "server.example");
  p.port = 9988;
  p.secure_port = 9443;
  p.client_auth_secure_port = 9444;
  p.security_level = 1;
  set(p.fips_enabled, "n");
  set(p.path, "/qor/agent");
  set(p.organization, "Org");
  set(p.use_proxy, "y");
  set(p.proxy, "proxy.example");
  p.proxy_port = 8080;
  set(p.pernith_common_dir, "/var/common");
  p.trace_size = 1048576;
  set(p.trace_level, "MID");
  p.trace_files = 4;
  p.msglog_size = 65536;
  p.msglog_files = 3;
  set(p.agent_base_dir, "/opt/qor");
  set(p.agent_base_data_dir, "/var/opt/qor");
  set(p.agent_temp_dir, "/tmp/qor");
  set(p.scan_exclude_dirs, "/proc;/dev;");
  set(p.userdata1, "u1");
  set(p.userdata2, "u two");
  set(p.userdata3, "u3");
  set(p.assume_auto_fs, "local");
  set(p.dsd_enabled, "n");
  return p;
}

class ConfWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash is needed, because the file name is simply appended to the directory.
    dir_ = qor::sysrootPath("/etc/");
    path_ = dir_ + "qoragent.ini";
    qor::test::makeDirs(dir_);
  }
  std::string dir_, path_;
};

std::string value(int key) {
  char buffer[8192];
  return getConfigurationValue(key, buffer, sizeof buffer) == CONF_OK ? buffer : "<none>";
}

TEST_F(ConfWriterTest, WrittenFileLoadsBackWithTheSameValues) {
  AgentConfFileParams p = fullParams();
  ASSERT_EQ(writeMainConfFile(dir_.c_str(), p), 1);
  ASSERT_EQ(zyl_conf_init("/var/tmp/default"), CONF_OK);
  // 9 is the newest format number, the one the import of an old file tries first.
  ASSERT_EQ(loadConfFile(path_.c_str(), 0, 9), CONF_OK);
  const std::vector<std::pair<int, std::string>> expected = {
      {CONF_AGENT_VERSION, "7.2.2.21"},      {CONF_AGENTID, "4611686018427387905"},
      {CONF_SCAN_GROUP, "Group A"},          {CONF_ORGANIZATION, "Org"},
      {CONF_SERVER, "server.example"},       {CONF_PORT, "9988"},
      {CONF_PATH, "/qor/agent"},             {CONF_SECURITY_LEVEL, "1"},
      {CONF_SECURE_PORT, "9443"},            {CONF_CLIENT_AUTH_SECURE_PORT, "9444"},
      {CONF_FIPS_ENABLED, "n"},              {CONF_USE_PROXY, "y"},
      {CONF_PROXY, "proxy.example"},         {CONF_PROXY_PORT, "8080"},
      {CONF_TRACE_LEVEL, "MID"},             {CONF_TRACE_SIZE, "1048576"},
      {CONF_TRACE_FILES, "4"},               {CONF_MSGLOG_SIZE, "65536"},
      {CONF_MSGLOG_FILES, "3"},              {CONF_AGENT_BASE_DIR, "/opt/qor"},
      {CONF_AGENT_BASE_DATA_DIR, "/var/opt/qor"}, {CONF_PERNITH_COMMON_DIR, "/var/common"},
      {CONF_AGENT_TEMP_DIR, "/tmp/qor"},     {CONF_SCAN_EXCLUDE_DIRS, "/proc;/dev;"},
      {CONF_ASSUME_AUTO_FS, "local"},        {CONF_USERDATA1, "u1"},
      {CONF_USERDATA2, "u two"},             {CONF_USERDATA3, "u3"},
      {CONF_DSD_ENABLED, "n"},
  };
  // Ties the table to the number of configuration keys: a key added there without a row here fails
  // the test instead of going unchecked.
  ASSERT_EQ(expected.size(), static_cast<size_t>(CONF_KEY_COUNT));
  for (const auto &[key, text] : expected) EXPECT_EQ(value(key), text) << key;
  // The loaded values are held outside the test, so they are dropped here and do not reach the
  // next one.
  deleteConfigurationVariables();
}

TEST_F(ConfWriterTest, LayoutOfTheFile) {
  ASSERT_EQ(writeMainConfFile(dir_.c_str(), fullParams()), 1);
  std::string text = readFile(path_);
  // rfind with position 0 can match only at the very start, so this checks how the file begins
  // without searching the rest.
  EXPECT_EQ(text.rfind(std::string(79, '#') + "\n# ", 0), 0u);
  const std::string title = "#         Kelvad QVX QRX5M Agent configuration file             #";
  const std::string blankBox = "#" + std::string(60, ' ') + "#\n";
  // One unbroken piece from the title box to the first key, so an extra or lost blank line
  // anywhere in between fails. The heading lines share one width: 14 + 16 + 7 characters after the
  // '#' make 37, as in the blank ones.
  EXPECT_NE(text.find(std::string(62, '#') + "\n" + blankBox + title + "\n" + blankBox +
                      std::string(62, '#') + "\n\n" + std::string(44, '#') +
                      "\n########## Common Configuration Section ####\n" + std::string(44, '#') +
                      "\n\n#" + std::string(37, ' ') + "\n#" + std::string(14, ' ') +
                      "AGENT PARAMETERS" + std::string(7, ' ') + "\n#" + std::string(37, ' ') +
                      "\n# Agent Version\n# (Reloadable: No)\nagent_version = 7.2.2.21\n\n"),
            std::string::npos);
  // Each piece joins a key to its comment, its reloadable note and the blank line after it. Blanks
  // count too, such as the one that ends "Custom user data ".
  for (const char *fragment : {
           "# Agent Identifier\n# (Reloadable: No)\nagentid = 4611686018427387905\n\n",
           "# reassigned on the server.\n# (Reloadable: No)\nscan_group = Group A\n\n"
           "# Organization\n",
           "# Custom user data \n# (Reloadable: Yes)\nuserdata2 = u two\n\n",
           "# Number of trace files (values between 1 and 10 allowed)\n"
           "# 2 additional files will be created to trace errors only\n# (Reloadable: No)\n"
           "trace_files = 4\n\n",
           "# Number of message log files (values between 1 and 10 allowed)\n",
           "# Please do not modify this parameter!\n# (Reloadable: No)\nagent_base_dir = /opt/qor\n\n",
           "# Fips Enabled [y/n]\n# (Reloadable: No)\nfips_enabled = n\n\n",
       }) {
    EXPECT_NE(text.find(fragment), std::string::npos) << fragment;
  }
  EXPECT_NE(text.find(std::string(65, '#') +
                      "\n########## Specific Section for HTTP communication type #########\n"),
            std::string::npos);
  // This title is a letter longer than "AGENT PARAMETERS", so six blanks follow it instead of
  // seven and the width stays 37.
  EXPECT_NE(text.find("#" + std::string(14, ' ') + "SERVER PARAMETERS" + std::string(6, ' ') +
                      "\n"),
            std::string::npos);
  const std::string end = "fips_enabled = n\n\n#" + std::string(37, ' ') + "\n";
  // Comparing the last characters of the file proves that nothing is written after the closing
  // line.
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  // Keys in their order of writing.
  size_t last = 0;
  for (const char *key : {"agent_version =", "agentid =", "scan_group =", "organization =",
                          "scan_exclude_dirs =", "assume_auto_fs =", "userdata1 =", "userdata3 =",
                          "trace_size =", "trace_level =", "trace_files =", "msglog_size =",
                          "msglog_files =", "pernith_common_dir =", "agent_base_dir =",
                          "agent_base_data_dir =", "agent_temp_dir =", "dsd_enabled =",
                          "server =", "port =", "path =", "use_proxy =", "proxy =",
                          "proxy_port =", "secure_port =", "client_auth_secure_port =",
                          "security_level =", "fips_enabled ="}) {
    // The line break pins the key to the start of a line, so "port =" is not found inside
    // "secure_port =" nor "proxy =" inside "use_proxy =". Searching on from the last hit makes a
    // key out of order count as missing.
    size_t at = text.find(std::string("\n") + key, last);
    // This has to stop the test: going on with npos as the starting point would make all later
    // keys fail too.
    ASSERT_NE(at, std::string::npos) << key;
    last = at;
  }
}

TEST_F(ConfWriterTest, EmptyOptionalKeysAreLeftOutButDsdIsAlwaysWritten) {
  AgentConfFileParams p = fullParams();
  // An empty first character is what marks an optional text as not given.
  p.scan_exclude_dirs[0] = p.assume_auto_fs[0] = p.dsd_enabled[0] = '\0';
  p.userdata1[0] = p.userdata2[0] = p.userdata3[0] = '\0';
  set(p.agent_base_dir, "/opt/qor/bin/../agent");
  set(p.agent_base_data_dir, "/../data");  // cannot be resolved: written as given
  ASSERT_EQ(writeMainConfFile(dir_.c_str(), p), 1);
  std::string text = readFile(path_);
  // "Custom user data" is a comment line, not a key: the comment has to go together with the key
  // it describes. "userdata" covers all three numbered keys.
  for (const char *key : {"scan_exclude_dirs", "assume_auto_fs", "userdata", "Custom user data"})
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  EXPECT_NE(text.find("\ndsd_enabled = \n\n"), std::string::npos);
  // ".." takes away "bin" before it. The test creates none of these directories.
  EXPECT_NE(text.find("\nagent_base_dir = /opt/qor/agent\n"), std::string::npos);
  EXPECT_NE(text.find("\nagent_base_data_dir = /../data\n"), std::string::npos);
}

TEST_F(ConfWriterTest, AnOlderFileIsReplacedWholeAndKeepsItsMode) {
  // Much longer than the new file, so writing over it without cutting it off would leave a tail of
  // x behind.
  qor::test::writeFile(path_, std::string(200000, 'x'));
  // Differs from 0644, the mode of a newly made file, so the check below can tell a kept mode from
  // a fresh one.
  chmod(path_.c_str(), 0640);
  ASSERT_EQ(writeMainConfFile(dir_.c_str(), fullParams()), 1);
  std::string text = readFile(path_);
  // A char added to a string gives a run of eleven x, which the new content does not contain.
  EXPECT_EQ(text.find('x' + std::string(10, 'x')), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Looks for a temporary file left beside the target. The dot after the name lets qoragent.ini
  // itself pass.
  List *names = createList(1024);
  listDirectory(dir_.c_str(), names);
  // A null element asks for the first entry, and a null result ends the list.
  for (void *e = getNext(names, nullptr); e != nullptr; e = getNext(names, e))
    EXPECT_EQ(std::string(static_cast<char *>(e)).find("qoragent.ini."), std::string::npos);
  deleteList(names);
}

// A value with a line break would add a key of its own: the whole file is refused, the old one
// stays, as the editor refuses such a value.
TEST_F(ConfWriterTest, AValueWithALineBreakIsRefused) {
  qor::test::writeFile(path_, "old\n");
  // The three values cover a line feed followed by a key, a lone carriage return at the end, and a
  // carriage return followed by a key. Either character alone is enough for a refusal.
  for (const char *bad : {"Org\nserver = evil.example", "Org\r", "Org\rsecurity_level = 0"}) {
    SCOPED_TRACE(bad);
    AgentConfFileParams p = fullParams();
    set(p.organization, bad);
    EXPECT_EQ(writeMainConfFile(dir_.c_str(), p), 0);
    // The old file is written once before the loop, so it has to survive all three refusals.
    EXPECT_EQ(readFile(path_), "old\n");
  }
}

// A linked qoragent.ini is written through its link, the way a change of one value writes it.
TEST_F(ConfWriterTest, ALinkedFileIsWrittenThroughTheLink) {
  // The real file lies in another directory than the link, so a rename onto the link's own path
  // would leave it unchanged.
  std::string real = qor::test::root() + "/elsewhere/qoragent.ini";
  qor::test::writeFile(real, "old\n");
  ASSERT_EQ(symlink(real.c_str(), path_.c_str()), 0);
  ASSERT_EQ(writeMainConfFile(dir_.c_str(), fullParams()), 1);
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report a regular file whether or not
  // the link survived.
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(readFile(real).find("server = server.example"), std::string::npos);
}

TEST_F(ConfWriterTest, MissingDirectoryIsMadeAndAnImpossibleOneRefused) {
  // Two levels, new and conf, are asked for and the test makes neither, so the writer has to
  // create the whole chain.
  std::string fresh = qor::test::root() + "/new/conf/";
  ASSERT_EQ(writeMainConfFile(fresh.c_str(), fullParams()), 1);
  EXPECT_NE(readFile(fresh + "qoragent.ini").find("agentid = "), std::string::npos);
  qor::test::writeFile(qor::test::root() + "/plain", "");
  // plain is a regular file, so no directory can be made below it.
  std::string blocked = qor::test::root() + "/plain/conf/";
  EXPECT_EQ(writeMainConfFile(blocked.c_str(), fullParams()), 0);
  // Here the directory itself names a regular file, so there is nothing to create and the file
  // inside cannot be opened.
  std::string notDir = qor::test::root() + "/plain/";
  EXPECT_EQ(writeMainConfFile(notDir.c_str(), fullParams()), 0);
}

TEST_F(ConfWriterTest, FilteringSectionIsAppendedInGroupsOfThree) {
  std::string logProps = dir_ + "qorlog.properties";
  // There is no line break at the end, so the writer has to finish this line before its section;
  // otherwise the first rule would run on from "existing=1".
  qor::test::writeFile(logProps, "existing=1");
  LogFilterEntry entries[4];
  memset(entries, 0, sizeof entries);
  // Three rows make up component a. The fourth begins component b and leaves its group incomplete.
  const char *rows[4][2] = {{"a.description", "A"}, {"a.isInherited", "false"},
                            {"a.level", "DEBUG_MIN"}, {"b.description", "B"}};
  for (int i = 0; i < 4; ++i) {
    set(entries[i].key, rows[i][0]);
    set(entries[i].value, rows[i][1]);
    // Only the third row counts as not found, and it is the one expected as a comment,
    // "#a.level=DEBUG_MIN".
    entries[i].found = i == 2 ? 0 : 1;
  }
  ASSERT_EQ(writeVexRaConfFile(dir_.c_str(), entries, 4), 1);
  // Two widths are needed: the rules around the section title have 80 characters, the later ones
  // 79.
  std::string h79(79, '#'), h80(80, '#');
  std::string expected =
      "existing=1\n\n" + h80 + "\n# -COMPONENT FILTERING-\n" + h80 +
      "\n#  This section can be modified by the user to enable Agent component filtering.\n"
      "#  If a specific trace level must be set for a component the related section\n"
      "#  has to be uncommented and the desired level has to be specified.\n"
      "#  The values that can be used are DEBUG_MIN for MIN level, DEBUG_MID for MID\n"
      "#  level and DEBUG_MAX for MAX level.\n"
      "#  The description and isInherited settings are for internal use and don't have\n"
      "#  to be changed.\n" + h79 + "\n\n"
      "a.description=A\na.isInherited=false\n#a.level=DEBUG_MIN\n\nb.description=B\n" + h79 +
      "\n#  End of Agent component filtering section\n" + h79 + "\n\n";
  // Comparing the whole file also fixes the grouping: a blank line follows the full group of
  // three, while the closing rule comes directly after the incomplete one.
  EXPECT_EQ(readFile(logProps), expected);
  // Unlike writeMainConfFile, this writer does not make a missing directory but fails.
  EXPECT_EQ(writeVexRaConfFile((qor::test::root() + "/none/").c_str(), entries, 4), 0);
}

}  // namespace
