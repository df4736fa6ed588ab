// Loading the configuration file: every key's check and default, the format versions, the line
// syntax, reloads and the report messages of single lines.
#include <string.h>
#include <unistd.h>

#include "agent/common/configuration/tests/conf_fixture.h"
#include "testing/hostile_files.h"

namespace {

using conftest::ConfTest;
using conftest::fileText;
using conftest::kDrop;
using conftest::kInitTempDir;

// validKeys() is in table order, so a key's index also finds its expected value. A key moved in
// one of the two places alone makes this test fail.
TEST_F(ConfTest, CompleteValidFileLoadsWithEveryValue) {
  ASSERT_EQ(writeAndLoad(fileText()), CONF_OK);
  for (int key = 0; key < CONF_KEY_COUNT; ++key) {
    SCOPED_TRACE(key);
    EXPECT_EQ(value(key), conftest::validKeys()[static_cast<size_t>(key)].second);
  }
}

// One key's text and what becomes of it. A refused value stays in the table as written when the
// load fails with CONF_ERR_STATE, and is replaced when the result is CONF_DEFAULTED.
struct ValueCase {
  const char *name;
  const char *value;  // written as "name = value"
  int result;
  const char *stored;  // what the table holds afterwards
};

// GoogleTest uses this to print the case in its messages.
std::ostream &operator<<(std::ostream &out, const ValueCase &c) {
  return out << c.name << " = '" << c.value << "'";
}

class KeyValueTest : public ConfTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(KeyValueTest, ValueIsCheckedAndDefaulted) {
  const ValueCase &c = GetParam();
  // All other keys keep their valid values, so the result can come from this key alone.
  ASSERT_EQ(writeAndLoad(fileText({{c.name, c.value}})), c.result);
  EXPECT_EQ(value(keyFromString(c.name)), c.stored);
}

// The numbers probe limits and overflow. An agentid of 2^64 + 1 is accepted, so it is not bound to
// 64 bits. Port 4294967376 is 2^32 + 80 and must not wrap round to a valid 80. trace_size runs
// from 65536 to 16777216 with both ends included. Numbers are stored as written, so "08080" keeps
// its zero.
const ValueCase kValueCases[] = {
    {"agent_version", "anything at all", CONF_OK, "anything at all"},
    {"agentid", "%agent_id", CONF_OK, "%agent_id"},
    {"agentid", "%AGENT_ID", CONF_OK, "%AGENT_ID"},
    {"agentid", "0", CONF_OK, "0"},
    {"agentid", "007", CONF_OK, "007"},
    {"agentid", "18446744073709551617", CONF_OK, "18446744073709551617"},
    {"agentid", "-5", CONF_ERR_STATE, "-5"},
    {"agentid", "12a", CONF_ERR_STATE, "12a"},
    {"agentid", "%agent", CONF_ERR_STATE, "%agent"},
    {"scan_group", "\"Quoted\" # not a comment", CONF_OK, "\"Quoted\" # not a comment"},
    {"port", "08080", CONF_OK, "08080"},
    {"port", "80 \t", CONF_OK, "80"},
    {"port", "8o", CONF_ERR_STATE, "8o"},
    {"port", "0", CONF_ERR_STATE, "0"},
    {"port", "65535", CONF_OK, "65535"},
    {"port", "65536", CONF_ERR_STATE, "65536"},
    {"port", "4294967376", CONF_ERR_STATE, "4294967376"},
    {"security_level", "2", CONF_OK, "2"},
    {"security_level", "3", CONF_DEFAULTED, "0"},
    {"security_level", "-1", CONF_DEFAULTED, "0"},
    {"secure_port", "0", CONF_DEFAULTED, "9999"},
    {"client_auth_secure_port", "x", CONF_DEFAULTED, "9977"},
    {"fips_enabled", "whatever", CONF_OK, "whatever"},
    {"use_proxy", "Y", CONF_OK, "Y"},
    {"use_proxy", "yes", CONF_ERR_STATE, "yes"},
    {"proxy", "a#b", CONF_OK, "a#b"},
    {"proxy_port", "70000", CONF_DEFAULTED, "3128"},
    {"trace_level", "MAX", CONF_OK, "MAX"},
    {"trace_level", "max", CONF_ERR_STATE, "max"},
    {"trace_size", "65535", CONF_ERR_STATE, "65535"},
    {"trace_size", "65536", CONF_OK, "65536"},
    {"trace_size", "16777216", CONF_OK, "16777216"},
    {"trace_files", "10", CONF_OK, "10"},
    {"trace_files", "11", CONF_DEFAULTED, "6"},
    {"trace_files", "0", CONF_DEFAULTED, "6"},
    {"msglog_size", "16777217", CONF_ERR_STATE, "16777217"},
    {"msglog_files", "abc", CONF_DEFAULTED, "6"},
    {"agent_temp_dir", "relative/dir", CONF_DEFAULTED, kInitTempDir},
    {"agent_temp_dir", "/x", CONF_OK, "/x"},
    {"assume_auto_fs", "remote", CONF_OK, "remote"},
    {"assume_auto_fs", "other", CONF_OK, "other"},
    {"assume_auto_fs", "LOCAL", CONF_DEFAULTED, "none"},
    {"dsd_enabled", "maybe", CONF_OK, "maybe"},
    {"userdata2", "  spaced  out  ", CONF_OK, "spaced  out"},
};
INSTANTIATE_TEST_SUITE_P(Keys, KeyValueTest, ::testing::ValuesIn(kValueCases));

struct MissingCase {
  const char *name;
  int result;
  const char *stored;
};

std::ostream &operator<<(std::ostream &out, const MissingCase &c) { return out << c.name; }

class MissingKeyTest : public ConfTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingKeyTest, MissingKeyIsReportedOrDefaulted) {
  const MissingCase &c = GetParam();
  // An empty override makes fileText() leave the line out. This differs from a line without a
  // value, which the file would still contain.
  ASSERT_EQ(writeAndLoad(fileText({{c.name, kDrop}})), c.result);
  EXPECT_EQ(value(keyFromString(c.name)), c.stored);
}

// There are four outcomes. A mandatory key fails the load, and others get a default that is
// reported as CONF_DEFAULTED. The scan_exclude_dirs, assume_auto_fs and userdata keys get theirs
// silently with CONF_OK. dsd_enabled stays without a value and the load still succeeds.
// pernith_common_dir is reported as defaulted although it has no default to take.
const MissingCase kMissingCases[] = {
    {"agent_version", CONF_ERR_STATE, "<none>"},
    {"agentid", CONF_ERR_STATE, "<none>"},
    {"scan_group", CONF_ERR_STATE, "<none>"},
    {"organization", CONF_ERR_STATE, "<none>"},
    {"server", CONF_ERR_STATE, "<none>"},
    {"port", CONF_ERR_STATE, "<none>"},
    {"path", CONF_ERR_STATE, "<none>"},
    {"security_level", CONF_DEFAULTED, "0"},
    {"secure_port", CONF_DEFAULTED, "9999"},
    {"client_auth_secure_port", CONF_DEFAULTED, "9977"},
    {"fips_enabled", CONF_ERR_STATE, "<none>"},
    {"use_proxy", CONF_ERR_STATE, "<none>"},
    {"proxy", CONF_DEFAULTED, "none"},
    {"proxy_port", CONF_DEFAULTED, "3128"},
    {"trace_level", CONF_ERR_STATE, "<none>"},
    {"trace_size", CONF_ERR_STATE, "<none>"},
    {"trace_files", CONF_DEFAULTED, "6"},
    {"msglog_size", CONF_ERR_STATE, "<none>"},
    {"msglog_files", CONF_DEFAULTED, "6"},
    {"agent_base_dir", CONF_ERR_STATE, "<none>"},
    {"agent_base_data_dir", CONF_OK, "<none>"},  // the agent reads its file as version 3
    {"pernith_common_dir", CONF_DEFAULTED, "<none>"},
    {"agent_temp_dir", CONF_DEFAULTED, kInitTempDir},
    {"scan_exclude_dirs", CONF_OK, ""},
    {"assume_auto_fs", CONF_OK, "none"},
    {"userdata1", CONF_OK, ""},
    {"userdata2", CONF_OK, ""},
    {"userdata3", CONF_OK, ""},
    {"dsd_enabled", CONF_OK, "<none>"},
};
INSTANTIATE_TEST_SUITE_P(Keys, MissingKeyTest, ::testing::ValuesIn(kMissingCases));

TEST_F(ConfTest, MandatoryKeysAloneGiveDefaultsForTheRest) {
  std::string text;
  // These are the keys whose absence fails a load, and agent_base_data_dir, which version 3
  // excuses but later versions demand. The lines are written without blanks round the separator.
  for (const char *name : {"agent_version", "agentid", "scan_group", "organization", "server",
                           "port", "path", "fips_enabled", "use_proxy", "trace_level",
                           "trace_size", "msglog_size", "agent_base_dir", "agent_base_data_dir"})
    text += std::string(name) + "=" +
            conftest::validKeys()[static_cast<size_t>(keyFromString(name))].second + "\n";
  // A default taken for one key is enough for this result, and it hides no failure, because a
  // missing mandatory key would give CONF_ERR_STATE instead.
  ASSERT_EQ(writeAndLoad(text), CONF_DEFAULTED);
  EXPECT_EQ(value(CONF_SECURITY_LEVEL), "0");
  EXPECT_EQ(value(CONF_SECURE_PORT), "9999");
  EXPECT_EQ(value(CONF_CLIENT_AUTH_SECURE_PORT), "9977");
  EXPECT_EQ(value(CONF_PROXY), "none");
  EXPECT_EQ(value(CONF_PROXY_PORT), "3128");
  EXPECT_EQ(value(CONF_TRACE_FILES), "6");
  EXPECT_EQ(value(CONF_MSGLOG_FILES), "6");
  EXPECT_EQ(value(CONF_PERNITH_COMMON_DIR), "<none>");
  EXPECT_EQ(value(CONF_AGENT_TEMP_DIR), kInitTempDir);
  EXPECT_EQ(value(CONF_ASSUME_AUTO_FS), "none");
  EXPECT_EQ(value(CONF_SCAN_EXCLUDE_DIRS), "");
  EXPECT_EQ(value(CONF_USERDATA3), "");
  EXPECT_EQ(value(CONF_DSD_ENABLED), "<none>");
  // Index 21 is pernith_common_dir. The trace speaks of a default, yet the key is left without a
  // value, as checked above.
  EXPECT_TRUE(traced("Failed loading attribute 21 value. Using default"));
}

TEST_F(ConfTest, MandatoryFailureIsTracedWithTheKey) {
  ASSERT_EQ(writeAndLoad(fileText({{"port", kDrop}})), CONF_ERR_STATE);
  // The trace gives the key by its index in the table, and port is 5.
  EXPECT_TRUE(traced("Mandatory attribute 5 not present in config file"));
}

// A format version with the changes made to the valid file. An empty text in overrides drops that
// key's line.
struct VersionCase {
  ConfFormatVersion version;
  std::map<std::string, std::string> overrides;
  int result;
};

// The overrides are printed too, since several cases share a version and could not be told apart
// by the number.
std::ostream &operator<<(std::ostream &out, const VersionCase &c) {
  out << "version " << c.version;
  for (const auto &[name, text] : c.overrides) out << ", " << name << " '" << text << "'";
  return out;
}

class FormatVersionTest : public ConfTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(FormatVersionTest, VersionDecidesExcusedKeysAndAgentVersion) {
  const VersionCase &c = GetParam();
  // Each case loads into an emptied table, so a key excused by the version has to pass without any
  // earlier value.
  EXPECT_EQ(writeAndLoad(fileText(c.overrides), c.version), c.result);
}

const VersionCase kVersionCases[] = {
    {9, {{"agent_version", "7.2.2.21"}}, CONF_OK},
    {9, {{"agent_version", "7.2.2.2"}}, CONF_ERR_STATE},
    {3, {{"agent_version", "7.2.2.2"}}, CONF_OK},
    {8, {{"agent_version", "7.2.2.2"}}, CONF_OK},
    {7, {{"agent_version", "7.2.2.12"}}, CONF_OK},
    {7, {{"agent_version", "7.2.2.1"}}, CONF_ERR_STATE},
    {6, {{"agent_version", "7.2.2.1"}}, CONF_OK},
    {5, {{"agent_version", "7.2.2.0"}}, CONF_OK},
    {4, {{"agent_version", "7.2.1.0"}}, CONF_OK},
    {4, {{"agent_version", "7.2.2.0"}}, CONF_ERR_STATE},
    {4, {{"agent_version", "7.2.1.0"}, {"agent_base_data_dir", kDrop}}, CONF_OK},
    {5, {{"agent_version", "7.2.2.0"}, {"agent_base_data_dir", kDrop}}, CONF_OK},
    {6, {{"agent_version", "7.2.2.1"}, {"agent_base_data_dir", kDrop}}, CONF_ERR_STATE},
    {3, {{"scan_group", kDrop}}, CONF_ERR_STATE},
    {2, {{"scan_group", kDrop}, {"agent_version", kDrop}}, CONF_OK},
    {2, {{"client_auth_secure_port", kDrop}}, CONF_DEFAULTED},
    {1, {{"scan_group", kDrop}, {"agent_version", kDrop}, {"client_auth_secure_port", kDrop},
         {"agent_base_data_dir", kDrop}},
     CONF_OK},
    {1, {{"dsd_enabled", kDrop}, {"client_auth_secure_port", "junk"}}, CONF_OK},
    // Unknown numbers: below 6 as 3, above 9 as 6 with any agent_version.
    {0, {{"agent_version", "1.0"}, {"agent_base_data_dir", kDrop}}, CONF_OK},
    {-3, {{"agent_version", "1.0"}, {"agent_base_data_dir", kDrop}}, CONF_OK},
    {10, {{"agent_version", "1.0"}}, CONF_OK},
    {12, {{"agent_version", "1.0"}, {"agent_base_data_dir", kDrop}}, CONF_ERR_STATE},
};
INSTANTIATE_TEST_SUITE_P(Versions, FormatVersionTest, ::testing::ValuesIn(kVersionCases));

TEST_F(ConfTest, ExcusedKeyKeepsWhatTheFileGives) {
  // An excused key is neither checked nor defaulted. Version 3 would replace "junk" by 9977 and
  // report CONF_DEFAULTED.
  ASSERT_EQ(writeAndLoad(fileText({{"client_auth_secure_port", "junk"}}), 1), CONF_OK);
  EXPECT_EQ(value(CONF_CLIENT_AUTH_SECURE_PORT), "junk");
  ASSERT_EQ(writeAndLoad(fileText({{"client_auth_secure_port", kDrop}}), 1), CONF_OK);
  // Likewise no default is filled in, so a caller has to be ready for a key without a value.
  EXPECT_EQ(value(CONF_CLIENT_AUTH_SECURE_PORT), "<none>");
}

// Line syntax.

TEST_F(ConfTest, LastOccurrenceOfAKeyWinsAndAnEmptyValueLeavesIt) {
  // Later lines replace earlier ones, so port goes from 9988 over 1111 to 2222. The last "server
  // =" has no value and leaves "later" standing.
  ASSERT_EQ(writeAndLoad(fileText() + "port = 1111\nport = 2222\nserver = later\nserver =\n"),
            CONF_OK);
  EXPECT_EQ(value(CONF_PORT), "2222");
  EXPECT_EQ(value(CONF_SERVER), "later");
}

TEST_F(ConfTest, CommentLinesAndUnknownNamesAreIgnored) {
  // Lines that are not settings do not make the load fail: text without a separator and an unknown
  // name still end in CONF_OK. The commented lines name real keys on both sides of the valid ones,
  // so one wrongly read would change port or server.
  std::string text = "# port = 1\n   # port = 2\n#port=3\n\n   \nno equals here\nnokey = 5\n" +
                     fileText() + "  #server = commented\nuserdata1 = a # b\n";
  ASSERT_EQ(writeAndLoad(text), CONF_OK);
  EXPECT_EQ(value(CONF_PORT), "9988");
  EXPECT_EQ(value(CONF_SERVER), "server.example");
  // A "#" starts a comment only at the beginning of a line. Inside a value it is ordinary text.
  EXPECT_EQ(value(CONF_USERDATA1), "a # b");
}

TEST_F(ConfTest, BlanksAroundTheSeparatorDoNotMatter) {
  // Tabs count as blanks here. Only the first "=" separates the name from the value, so "a=b" is
  // kept whole.
  ASSERT_EQ(writeAndLoad(fileText() + "\tport\t=\t4321 \nserver=tight\nuserdata3 = a=b\n"),
            CONF_OK);
  EXPECT_EQ(value(CONF_PORT), "4321");
  EXPECT_EQ(value(CONF_SERVER), "tight");
  EXPECT_EQ(value(CONF_USERDATA3), "a=b");
}

TEST_F(ConfTest, CrlfFileLoadsLikeLfFile) {
  // The line feed ends the line and the carriage return left before it is trimmed from the value.
  // Were it kept, number checks such as the one for port would refuse the text.
  ASSERT_EQ(writeAndLoad(fileText({}, "\r\n")), CONF_OK);
  for (int key = 0; key < CONF_KEY_COUNT; ++key) {
    SCOPED_TRACE(key);
    EXPECT_EQ(value(key), conftest::validKeys()[static_cast<size_t>(key)].second);
  }
}

TEST_F(ConfTest, EmptyFileFailsOnMandatoryKeysButIsRemembered) {
  // A load that fails its check still fills in defaults, which is why proxy has a value below
  // while the mandatory port has none.
  ASSERT_EQ(writeAndLoad(""), CONF_ERR_STATE);
  EXPECT_EQ(value(CONF_PORT), "<none>");
  EXPECT_EQ(value(CONF_PROXY), "none");
  // The file is remembered: a change appends to it.
  EXPECT_EQ(setConfigurationValue(CONF_PORT, "80"), CONF_OK);
  // The text put before a new port line starts with a line feed, so in an empty file the first
  // line is empty.
  EXPECT_EQ(read(), "\nport = 80\n");
}

TEST_F(ConfTest, MissingFileGivesOpenFailure) {
  // With no file to open, no path is remembered. The change below therefore has nothing to work
  // on, unlike after the failed load of an empty file.
  EXPECT_EQ(loadConfFile((path_ + ".absent").c_str(), 0, 3), CONF_ERR_OPEN);
  EXPECT_EQ(loadConfFile(nullptr, 0, 3), CONF_ERR_OPEN);
  EXPECT_EQ(setConfigurationValue(CONF_PORT, "80"), CONF_ERR_STATE);
}

// A file that is there but is no small regular file is refused at once with its reason.
TEST_F(ConfTest, UnreadableFilesAreRefusedWithTheirReason) {
  // Opening a file such as a pipe can block for ever. The signal's default action then ends the
  // program, so the run does not hang.
  alarm(10);  // a hanging open ends the program
  for (const qor::test::HostileKind &kind : qor::test::hostileKinds()) {
    SCOPED_TRACE(kind.name);
    std::string at = qor::sysrootPath((std::string("/etc/") + kind.name + ".ini").c_str());
    ASSERT_TRUE(qor::test::makeHostileFile(kind.name, at));
    // Each kind starts from an empty module, so nothing remembered from an earlier one can affect
    // the result.
    deleteConfigurationVariables();
    // The code is the same as for a file that is not there. Only the trace says why this one was
    // refused.
    EXPECT_EQ(loadConfFile(at.c_str(), 0, 3), CONF_ERR_OPEN);
    EXPECT_TRUE(
        traced("loadConfFile: the configuration file " + at + " cannot be read: " + kind.reason));
  }
  // Cancels the alarm, which would otherwise end the program during a later test.
  alarm(0);
}

TEST_F(ConfTest, LastLineWithoutLineFeedIsLoaded) {
  std::string text = fileText();
  // Removes the final line feed. dsd_enabled is the last of the valid keys and so stands on the
  // line that has lost its end.
  text.pop_back();
  ASSERT_EQ(writeAndLoad(text), CONF_OK);
  EXPECT_EQ(value(CONF_DSD_ENABLED), "y");
}

TEST_F(ConfTest, LongLinesAreLoadedWhole) {
  // "userdata1 = " is 12 bytes: a last line of exactly 1023 bytes, then one far longer.
  std::string exact(1023 - 12, 'x');
  // The name, separator and blanks take 12 bytes and the value 1011. With no line feed behind it,
  // the line also ends where the file does.
  ASSERT_EQ(writeAndLoad(fileText() + "userdata1 = " + exact), CONF_OK);
  EXPECT_EQ(value(CONF_USERDATA1), exact);
  std::string longer(5000, 'y');
  // The line after the long one shows that reading goes on at the right place. value() reads into
  // 8192 bytes, so the 5000 are compared in full.
  ASSERT_EQ(writeAndLoad(fileText() + "userdata2 = " + longer + "\nuserdata3 = after\n"), CONF_OK);
  EXPECT_EQ(value(CONF_USERDATA2), longer);
  EXPECT_EQ(value(CONF_USERDATA3), "after");
}

TEST_F(ConfTest, NulEndsALine) {
  // The length is given because the constructor would otherwise stop at the NUL. 31 bytes reach up
  // to "77" and leave out the last line feed.
  std::string text = fileText() + std::string("server = before\0after\nport = 77\n", 31);
  ASSERT_EQ(writeAndLoad(text), CONF_OK);
  // The rest of the line after the NUL is dropped, and the line that follows is still read.
  EXPECT_EQ(value(CONF_SERVER), "before");
  EXPECT_EQ(value(CONF_PORT), "77");
}

// Reloads.

TEST_F(ConfTest, ReloadReplacesOnlyReloadableKeys) {
  ASSERT_EQ(writeAndLoad(fileText()), CONF_OK);
  write(fileText({{"trace_level", "MAX"}, {"server", "other"}, {"trace_files", "9"},
                  {"proxy", "changed"}}));
  // A reload keeps the table and passes over lines whose key cannot be reloaded. Such lines, here
  // server and proxy, do not turn the result into an error.
  ASSERT_EQ(load(3, 1), CONF_OK);
  EXPECT_EQ(value(CONF_TRACE_LEVEL), "MAX");
  EXPECT_EQ(value(CONF_TRACE_FILES), "9");
  EXPECT_EQ(value(CONF_SERVER), "server.example");
  EXPECT_EQ(value(CONF_PROXY), "proxy.example");
}

TEST_F(ConfTest, ReloadWithEmptyValuesResetsTheOptionalReloadableKeys) {
  ASSERT_EQ(writeAndLoad(fileText()), CONF_OK);
  write(fileText() + "userdata1 =\nscan_exclude_dirs=\nassume_auto_fs =\ndsd_enabled =\n"
                     "server =\ntrace_files =\n");
  // On a reload an empty line takes effect even though the same file gives the key a value further
  // up. On a first load it would leave that earlier value alone.
  ASSERT_EQ(load(3, 1), CONF_OK);
  EXPECT_EQ(value(CONF_USERDATA1), "");
  EXPECT_EQ(value(CONF_SCAN_EXCLUDE_DIRS), "");
  EXPECT_EQ(value(CONF_ASSUME_AUTO_FS), "none");
  // Not the same as after a first load: a dsd_enabled that is missing there stays without a value.
  EXPECT_EQ(value(CONF_DSD_ENABLED), "n");
  EXPECT_EQ(value(CONF_SERVER), "server.example");
  // trace_files can be reloaded, but an empty line does not reset it as it does the optional keys
  // above. It keeps the 4 from the valid line.
  EXPECT_EQ(value(CONF_TRACE_FILES), "4");
}

TEST_F(ConfTest, FirstLoadWithEmptyValueLeavesTheKeyToTheCheck) {
  write(fileText({{"userdata1", kDrop}}) + "userdata1 =\n");
  // The empty line stores nothing. It is the check at the end of the load that gives userdata1 its
  // empty default.
  ASSERT_EQ(load(), CONF_OK);
  EXPECT_EQ(value(CONF_USERDATA1), "");
  // Without the check (parsing alone) the key has no value.
  deleteConfigurationVariables();
  // parseBuffer runs no such check. Without a report context it simply returns its code.
  EXPECT_EQ(parseBuffer("userdata1 =", 0, nullptr), CONF_ERR_NO_VALUE);
  EXPECT_EQ(value(CONF_USERDATA1), "<none>");
}

// Single lines and their messages.

struct LineCase {
  const char *text;
  int reload;
  int result;
  std::vector<std::string> messages;
};

// Identifies the case by its text and its reload flag in failure output.
std::ostream &operator<<(std::ostream &out, const LineCase &c) {
  return out << "'" << c.text << "' reload " << c.reload;
}

class ParseLineTest : public ConfTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ParseLineTest, ResultAndMessage) {
  const LineCase &c = GetParam();
  std::vector<std::string> messages;
  // The vector reaches the callback through the user pointer. The callback also checks that the
  // length given is that of the text and that flags is 0.
  ConfReportContext context = {&messages, [](void *user, const char *text, int length, int flags) {
                                 EXPECT_EQ(flags, 0);
                                 EXPECT_EQ(strlen(text), static_cast<size_t>(length));
                                 static_cast<std::vector<std::string> *>(user)->push_back(text);
                               }};
  EXPECT_EQ(parseBuffer(c.text, c.reload, &context), c.result);
  // Whole vectors are compared, so an extra, missing or reordered message fails the case too.
  EXPECT_EQ(messages, c.messages);
}

// A text of several lines is reported line by line: "port = 81\njunk" sets port, then gives the
// code of the faulty second line. Messages quote the expression without its line feed. A comment
// returns CONF_ERR_SKIPPED but is still reported as lacking a separator, whereas an empty text
// reports nothing.
const LineCase kLineCases[] = {
    {"port = 80", 0, CONF_OK, {"Parameter 'port' successfully set to requested value '80'\n"}},
    {"trace_level = MAX\n", 1, CONF_OK,
     {"Parameter 'trace_level' successfully set to requested value 'MAX'\n"}},
    {"nokey = 1", 0, CONF_ERR_KEY,
     {"Cannot find valid configuration parameter in expression 'nokey = 1'\n"}},
    {"just text", 0, CONF_ERR_SEPARATOR, {"Missing separator in expression 'just text'\n"}},
    {"port =  ", 0, CONF_ERR_NO_VALUE,
     {"Missing value for parameter 'port' in expression 'port =  '\n"}},
    {"server = x", 1, CONF_ERR_NOT_RELOADABLE, {"Parameter 'server' is not reloadable\n"}},
    {"# note", 0, CONF_ERR_SKIPPED, {"Missing separator in expression '# note'\n"}},
    {"port = 81\njunk", 0, CONF_ERR_SEPARATOR,
     {"Parameter 'port' successfully set to requested value '81'\n",
      "Missing separator in expression 'junk'\n"}},
    {"", 0, CONF_ERR_SKIPPED, {}},
};
INSTANTIATE_TEST_SUITE_P(Lines, ParseLineTest, ::testing::ValuesIn(kLineCases));

TEST_F(ConfTest, OtherCodesHaveTheirMessages) {
  std::string out;
  ConfReportContext context = {&out, [](void *user, const char *text, int, int) {
                                 *static_cast<std::string *>(user) += text;
                               }};
  // handle_error is called directly to get the messages for these codes, which no parsed line
  // above returns. A code it does not know, such as -99, gives the general message.
  handle_error(CONF_ERR_BAD_VALUE, "port", "x", "port = x", &context);
  handle_error(CONF_ERR_RANGE, "port", "0", "port = 0", &context);
  handle_error(-99, "port", "0", "port = 0", &context);
  EXPECT_EQ(out,
            "Value 'x' is not valid for parameter 'port'\n"
            "Value '0' is out of range for parameter 'port'\n"
            "Internal error while parsing\n");
}

// Values and names.

TEST_F(ConfTest, GettersCopyCutAndCheckTheIndex) {
  ASSERT_EQ(writeAndLoad(fileText()), CONF_OK);
  // Room for 4 characters and the closing NUL. Longer texts are cut to fit and the call still
  // answers CONF_OK, so a caller cannot tell from the code that something is missing.
  char buffer[5];
  EXPECT_EQ(getConfigurationValue(CONF_SERVER, buffer, sizeof buffer), CONF_OK);
  EXPECT_STREQ(buffer, "serv");
  EXPECT_EQ(getConfigurationKey(CONF_CLIENT_AUTH_SECURE_PORT, buffer, sizeof buffer), CONF_OK);
  EXPECT_STREQ(buffer, "clie");
  // The first index past the table and a negative one are both refused, which covers each end of
  // the range.
  EXPECT_EQ(getConfigurationValue(CONF_KEY_COUNT, buffer, sizeof buffer), CONF_ERR_KEY);
  EXPECT_EQ(getConfigurationValue(-1, buffer, sizeof buffer), CONF_ERR_KEY);
  EXPECT_EQ(getConfigurationKey(CONF_KEY_COUNT, buffer, sizeof buffer), CONF_ERR_KEY);
  EXPECT_EQ(setConfigurationValue(CONF_KEY_COUNT, "x"), CONF_ERR_KEY);
  deleteConfigurationVariables();
  // The old text makes it visible that the buffer is emptied when a key has no value. A caller
  // that ignores the code does not read stale text.
  strcpy(buffer, "old");
  EXPECT_EQ(getConfigurationValue(CONF_PORT, buffer, sizeof buffer), CONF_ERR_NO_VALUE);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(setConfigurationValue(CONF_PORT, "80"), CONF_ERR_STATE);  // no file remembered
}

TEST_F(ConfTest, KeyNamesMapToIndexes) {
  // Goes from index to name and back over the whole table, so a duplicated or misplaced name would
  // be found.
  for (int key = 0; key < CONF_KEY_COUNT; ++key) {
    char name[64];
    ASSERT_EQ(getConfigurationKey(key, name, sizeof name), CONF_OK);
    EXPECT_EQ(keyFromString(name), key) << name;
  }
  // 30 is CONF_KEY_COUNT + 1 in this build of 29 keys. Names are compared with their case.
  EXPECT_EQ(keyFromString("Port"), 30);
  // This build's table has no division, so the name is treated like any unknown one and the
  // refusal is traced.
  EXPECT_EQ(keyFromString("division"), 30);
  EXPECT_TRUE(traced("key: division is not part of the configuration."));
}

}  // namespace

// Without zyl_conf_init every operation refuses.
TEST(ConfNotInitialised, EverythingAnswersNotInitialised) {
  // A plain TEST is used because the fixture's SetUp calls zyl_conf_init.
  char buffer[16];
  // The missing initialisation is reported before the file is looked at, or this path would give
  // CONF_ERR_OPEN.
  EXPECT_EQ(loadConfFile("/nonexistent", 0, 3), CONF_ERR_STATE);
  EXPECT_EQ(getConfigurationValue(CONF_PORT, buffer, sizeof buffer), CONF_ERR_STATE);
  EXPECT_EQ(getConfigurationKey(CONF_PORT, buffer, sizeof buffer), CONF_ERR_STATE);
  EXPECT_EQ(setConfigurationValue(CONF_PORT, "80"), CONF_ERR_STATE);
  EXPECT_EQ(parseBuffer("port = 80", 0, nullptr), CONF_ERR_STATE);
  // A text without any line to parse is answered before the state matters, so the code differs
  // from the line above.
  EXPECT_EQ(parseBuffer("", 0, nullptr), CONF_ERR_SKIPPED);
  // Clearing has to be possible without initialisation as well. There is no result to check, only
  // that the call returns.
  deleteConfigurationVariables();
}
