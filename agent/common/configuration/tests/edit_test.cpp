// Single-key changes of the configuration file: in-place edits, appends, duplicated keys, refused
// values, the file's mode and link, failures, and the -set option's sequence for every key.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "agent/common/configuration/tests/conf_fixture.h"
#include "agent/common/utility/unix/testing/fault_system.h"

namespace {

using conftest::ConfTest;
using conftest::fileText;
using conftest::kDrop;

// Splits at line feeds only. A final line feed adds no empty element, so "a\nb\n" gives two lines,
// and a carriage return stays part of its line.
std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Loads text and changes one key; the file's new text.
class EditTest : public ConfTest {
 protected:
  // The result of load() is not checked, because many callers pass a line or two that lack the
  // mandatory keys and so fail the load. The file is remembered all the same, which is what the
  // change needs. The check is an EXPECT because an ASSERT cannot be used in a function that
  // returns a value.
  std::string edit(const std::string &text, int key, const char *newValue, int expected = CONF_OK) {
    write(text);
    load();
    EXPECT_EQ(setConfigurationValue(key, newValue), expected);
    return read();
  }
  // Names come in the order readdir gives them, which is not defined, so a caller that expects
  // more than one has to sort them. The path is that of the fixture's directory under the test's
  // root.
  std::vector<std::string> directoryEntries() {
    std::vector<std::string> names;
    DIR *dir = opendir(qor::sysrootPath("/etc").c_str());
    // Names that start with a dot are passed over, which drops the directory's own "." and ".."
    // entries.
    while (dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
    return names;
  }
};

// A value is kept as the file gives it back: the loader trims white space (a form feed too), so
// memory and file agree after a reload.
TEST_F(EditTest, AValueIsKeptAsTheFileGivesItBack) {
  write(fileText());
  ASSERT_EQ(load(), CONF_OK);
  ASSERT_EQ(setConfigurationValue(CONF_USERDATA1, "\f new value \t"), CONF_OK);
  EXPECT_EQ(value(CONF_USERDATA1), "new value");
  // This load starts from an empty table, so the value compared next comes from the file alone.
  // The comparison before it saw what the change itself left in memory.
  ASSERT_EQ(load(), CONF_OK);
  EXPECT_EQ(value(CONF_USERDATA1), "new value");
}

// The change rewrites what follows the separator as one blank and the new value, then pads with
// blanks up to the old width. " 9988" is 5 bytes, so " 80" gets 2 blanks and the file keeps its
// length. A longer value pushes the following lines on.
TEST_F(EditTest, ShorterValueIsPaddedLongerValueMovesTheRest) {
  EXPECT_EQ(edit("a = 1\nport = 9988\nb = 2\n", CONF_PORT, "80"), "a = 1\nport = 80  \nb = 2\n");
  EXPECT_EQ(edit("a = 1\nport = 9988\nb = 2\n", CONF_PORT, "19988"),
            "a = 1\nport = 19988\nb = 2\n");
  // A last line without a line feed is changed in place and gets none added.
  EXPECT_EQ(edit("port = 9988", CONF_PORT, "1234"), "port = 1234");
  // Without a blank after the separator the old width is 4 bytes: the blank and "1" take 2 of them
  // and 2 blanks fill the rest. The padding does not become part of the value, as the next check
  // shows.
  EXPECT_EQ(edit("port=9988\n", CONF_PORT, "1"), "port= 1  \n");
  EXPECT_EQ(value(CONF_PORT), "1");
}

// The carriage return belongs to the line end, not to the old value. It is neither overwritten nor
// counted in the width.
TEST_F(EditTest, CarriageReturnStaysAfterTheNewValue) {
  EXPECT_EQ(edit("x = 1\r\nport = 9988\r\ny = 2\r\n", CONF_PORT, "123456"),
            "x = 1\r\nport = 123456\r\ny = 2\r\n");
  // The same holds for a carriage return at the very end of the file: the 3 blanks of padding go
  // before it.
  EXPECT_EQ(edit("port = 9988\r", CONF_PORT, "1"), "port = 1   \r");
}

TEST_F(EditTest, FileStartingWithEmptyLineIsEditedInPlace) {
  // The empty first line has no separator. It must not end the search, or the key would be
  // appended a second time at the end.
  EXPECT_EQ(edit("\nport = 9988\n", CONF_PORT, "1234"), "\nport = 1234\n");
}

TEST_F(EditTest, CommentedLinesAreNotEdited) {
  // A line counts as commented also when blanks stand before the "#". Both commented lines keep
  // their text and only the third changes.
  EXPECT_EQ(edit("#port = 1\n  # port = 2\nport = 3\n", CONF_PORT, "4"),
            "#port = 1\n  # port = 2\nport = 4\n");
  // When the key is found in a comment alone, it counts as missing and is appended.
  EXPECT_EQ(edit("#port = 1\n", CONF_PORT, "1234"), "#port = 1\n\nport = 1234\n");
}

// What is put before an appended line depends on the key: port gets an empty line, agentid and
// scan_group get three empty lines and a comment.
TEST_F(EditTest, MissingKeyIsAppendedWithItsComment) {
  EXPECT_EQ(edit("a = 1\n", CONF_PORT, "1234"), "a = 1\n\nport = 1234\n");
  // The file does not end in a line feed, so one has to come before the new line, or proxy would
  // run on into the value of a.
  EXPECT_EQ(edit("a = 1", CONF_PROXY, "p"), "a = 1\nproxy = p\n");
  EXPECT_EQ(edit("a = 1\n", CONF_AGENTID, "42"), "a = 1\n\n\n\n# Agent Identifier\nagentid = 42\n");
  std::string withGroup = edit("a = 1\n", CONF_SCAN_GROUP, "G");
  EXPECT_EQ(withGroup,
            "a = 1\n\n\n\n"
            "# Scan Group (division) that the agent should be a member of.\n"
            "# This is a recommendation and is only used for the initial registration with\n"
            "# the server. The server may ignore the recommendation and reassign the agent\n"
            "# into a default scan group that has been designated by the inventory\n"
            "# administrator on the server. The inventory administrator may also reassign\n"
            "# the agent to another scan group at anytime. This value may not reflect the\n"
            "# current scan group that the agent is actually assigned to if it has\n"
            "# reassigned on the server.\n"
            "scan_group = G\n");
  // The table takes the appended value as well, although the load of this short text failed for
  // want of mandatory keys.
  EXPECT_EQ(value(CONF_SCAN_GROUP), "G");
}

TEST_F(EditTest, DuplicatedKeyChangesTheOccurrenceTheLoaderUses) {
  // The loader lets the last occurrence win, so that line is changed and the earlier "port = 9988"
  // stays. Changing the first one would leave 1111 in force after the next load.
  EXPECT_EQ(edit(fileText() + "port = 1111\n", CONF_PORT, "2222"), fileText() + "port = 2222\n");
  ASSERT_EQ(load(), CONF_OK);
  EXPECT_EQ(value(CONF_PORT), "2222");
  // An empty later line is the one edited, and so the new value is the one read.
  EXPECT_EQ(edit(fileText() + "port =\n", CONF_PORT, "3333"), fileText() + "port = 3333\n");
  ASSERT_EQ(load(), CONF_OK);
  EXPECT_EQ(value(CONF_PORT), "3333");
  // The loader passes over a line without a value: an emptied key empties every line of it, or
  // the earlier value would come back with the next load.
  std::string twice = fileText({{"userdata1", "first"}}) + "userdata1 = second\n";
  std::string emptied = edit(twice, CONF_USERDATA1, "");
  // Each line keeps its length: " first" becomes 6 blanks and " second" 7. fileText() writes the
  // first of the 6 itself, so the override holds 5.
  EXPECT_EQ(emptied, fileText({{"userdata1", "     "}}) + "userdata1 =       \n");
  ASSERT_EQ(load(), CONF_OK);
  EXPECT_EQ(value(CONF_USERDATA1), "");
}

// An emptied key reads as the next load gives it back: no value, or the key's default.
TEST_F(EditTest, AnEmptiedKeyReadsAsTheNextLoadGivesIt) {
  // The three keys differ in what an emptied value turns into: proxy falls back to "none",
  // userdata1 to an empty text, and scan_group, which is mandatory, has no value at all.
  for (int key : {CONF_PROXY, CONF_USERDATA1, CONF_SCAN_GROUP}) {
    SCOPED_TRACE(key);
    write(fileText());
    ASSERT_EQ(load(), CONF_OK);
    // Blanks alone are trimmed away, so this empties the key just as "" does.
    ASSERT_EQ(setConfigurationValue(key, "  "), CONF_OK);
    std::string set = value(key);
    // The result is left unchecked because a file with an emptied scan_group fails to load, while
    // the table can still be compared.
    load();
    EXPECT_EQ(value(key), set);
  }
}

TEST_F(EditTest, LineTheLoaderReadsAsAnotherKeyIsLeftAlone) {
  // A carriage return inside a line does not end it for the loader, so this is userdata1's.
  std::string text = fileText() + "userdata1 = a\rport = 5\n";
  // An editor that took the carriage return for a line end would find "port = 5" last and change
  // it. The expected change is in the real port line further up.
  std::string after = edit(text, CONF_PORT, "6");
  ASSERT_EQ(load(), CONF_OK);
  EXPECT_EQ(value(CONF_PORT), "6");
  EXPECT_EQ(value(CONF_USERDATA1), "a\rport = 5");
  // "9988" becomes "6" and 3 blanks, so every later byte keeps its place and the userdata1 line
  // can be compared where it stood.
  EXPECT_EQ(after.substr(0, text.size()),
            fileText({{"port", "6   "}}) + "userdata1 = a\rport = 5\n");
}

TEST_F(EditTest, LineBreaksAndNulInValuesAreRefused) {
  std::string text = fileText();
  // A line feed in a value would write a second line, here a server key of its own. The lone "\n"
  // shows that the check comes before trimming, which would otherwise turn it into a permitted
  // empty value. The text with a NUL needs its length of 3 spelled out, or the view would end at
  // "a".
  for (std::string_view bad : {std::string_view("a\nserver = evil"), std::string_view("a\rb"),
                               std::string_view("a\0b", 3), std::string_view("\n")}) {
    SCOPED_TRACE(std::string(bad));
    // The file and the table are set up afresh for each value, so that one wrongly accepted does
    // not disturb the cases after it.
    write(text);
    ASSERT_EQ(load(), CONF_OK);
    EXPECT_EQ(setConfigurationValue(CONF_USERDATA1, bad), CONF_ERR_BAD_VALUE);
    EXPECT_EQ(read(), text);
    EXPECT_EQ(value(CONF_USERDATA1), "u1");
  }
  // A null pointer gets the same answer as a bad text. It does not count as an empty value that
  // would clear the key.
  EXPECT_EQ(setConfigurationValue(CONF_USERDATA1, static_cast<const char *>(nullptr)),
            CONF_ERR_BAD_VALUE);
}

TEST_F(EditTest, ModeAndSymbolicLinkAreKeptAndNoTemporaryFileStays) {
  std::string real = qor::sysrootPath("/etc/real.ini");
  qor::test::writeFile(real, fileText());
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  // The module is given the link's path throughout, while the content and the mode belong to
  // real.ini beside it.
  ASSERT_EQ(symlink(real.c_str(), path_.c_str()), 0);
  ASSERT_EQ(load(), CONF_OK);
  ASSERT_EQ(setConfigurationValue(CONF_SERVER, "new.example"), CONF_OK);
  struct stat info;
  // lstat looks at the link itself. A new file renamed over the link's own path would leave a
  // regular file here and the old content in real.ini.
  ASSERT_EQ(lstat(path_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(stat(real.c_str(), &info), 0);
  // The file is replaced by a new one, which has to be given the mode 0640 of the old.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // "new.example" is 3 bytes shorter than "server.example", hence the 3 blanks.
  EXPECT_EQ(qor::test::readFile(real), fileText({{"server", "new.example   "}}));
  std::vector<std::string> entries = directoryEntries();
  // Sorted because the directory is read in no defined order. Only the link and its target may be
  // left.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"qoragent.ini", "real.ini"}));
}

TEST_F(EditTest, FailedWriteChangesNeitherFileNorTable) {
  // A file size limit makes the temporary file's write fail part-way, as a full disk would.
  std::string text = fileText({{"proxy", kDrop}});
  write(text);
  // With proxy left out the load reports a default, and setting proxy later has to append a line.
  // The test so covers both ways of changing the file, in place for server and by appending for
  // proxy.
  ASSERT_EQ(load(), CONF_DEFAULTED);
  // By default SIGXFSZ ends the process when a write passes the limit. Once it is ignored, the
  // write fails with an error that the module can handle.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit old, small = {100, 100};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Only the soft limit is lowered. A process without privileges could not raise a lowered hard
  // limit again, and the restore below would fail.
  small.rlim_max = old.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int edited = setConfigurationValue(CONF_SERVER, "other");
  int appended = setConfigurationValue(CONF_PROXY, "x");
  // The limit holds for every file this process writes, the test's own output included, so it is
  // lifted before the first check that may print. The two results are kept in variables for that
  // reason.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(edited, CONF_ERR_STATE);
  EXPECT_EQ(appended, CONF_ERR_STATE);
  EXPECT_EQ(read(), text);
  EXPECT_EQ(value(CONF_SERVER), "server.example");
  // Still the default from the load: a value that did not reach the file must not show up in the
  // table.
  EXPECT_EQ(value(CONF_PROXY), "none");
  bool logged = false;
  // Only the beginning of the message is compared, so whatever follows the path may vary.
  for (const auto &record : traceRecords())
    logged = logged || record.text.rfind("write failed for " + path_ + ".", 0) == 0;
  EXPECT_TRUE(logged);
  std::vector<std::string> entries = directoryEntries();
  EXPECT_EQ(entries, (std::vector<std::string>{"qoragent.ini"}));
}

// The directory refuses new files as it does an agent without the right to write there (root
// would be let in, so the refusal comes from the system layer).
TEST_F(EditTest, UnwritableDirectoryIsAFailure) {
  std::string text = fileText();
  write(text);
  ASSERT_EQ(load(), CONF_OK);
  // faults is declared before the object that puts it to use, and so is destroyed after it.
  qor::sys::FaultSystem faults;
  qor::sys::ScopedSystem use(faults);
  faults.failFrom(qor::sys::Call::OpenTemporary, 1, EACCES);
  EXPECT_EQ(setConfigurationValue(CONF_SERVER, "other"), CONF_ERR_STATE);
  // Shows that the refused call was really reached. CONF_ERR_STATE has other causes, so the result
  // alone would not prove it.
  EXPECT_GE(faults.count(qor::sys::Call::OpenTemporary), 1);
  EXPECT_EQ(read(), text);
  EXPECT_EQ(value(CONF_SERVER), "server.example");
}

TEST_F(EditTest, VanishedFileIsAFailure) {
  write(fileText());
  ASSERT_EQ(load(), CONF_OK);
  // The load succeeded and the path is remembered, but a change works on the file as it is now. It
  // does not write a new one from the table.
  ASSERT_EQ(unlink(path_.c_str()), 0);
  EXPECT_EQ(setConfigurationValue(CONF_SERVER, "other"), CONF_ERR_STATE);
  EXPECT_EQ(value(CONF_SERVER), "server.example");
}

// The -set option as the agent core runs it: name check, key, value check, change, reload.
int setOption(const char *optionName, const char *newValue, const std::string &path) {
  // The steps run in a fixed order, and the codes -100 to -102, which belong to this helper, tell
  // which of them refused. Results of the module itself are passed on unchanged. Nothing is
  // written before all three checks have passed.
  std::string name = optionName;
  // Zero means that the name is not open to the option. This check sees the name as typed, before
  // the short forms are replaced.
  if (discardAllButUnsupported(name.c_str()) == 0) return -100;
  // The short option names afs and dsd stand for keys with longer names in the file, and
  // keyFromString needs the latter.
  if (name == "afs") name = "assume_auto_fs";
  if (name == "dsd") name = "dsd_enabled";
  int key = keyFromString(name.c_str());
  // keyFromString answers an unknown name with this number, one past CONF_KEY_COUNT, and not with
  // a negative value.
  if (key == CONF_KEY_COUNT + 1) return -101;
  if (!acceptReloadableVal(newValue, key)) return -102;
  int rc = setConfigurationValue(key, newValue);
  if (rc != CONF_OK) return rc;
  // setConfigurationValue has already updated the table, so a key that cannot be reloaded, such as
  // server, is complete without this step.
  if (isKeyReloadable(key)) rc = loadConfFile(path.c_str(), 1, 3);
  return rc;
}

// One option with a value to accept and one to refuse. The option and the key name differ for the
// short forms afs and dsd.
struct SetCase {
  const char *option;
  const char *name;  // the key's name in the file
  const char *good;
  const char *bad;  // refused by the value check, or NULL when any text is taken
};

// Lets GoogleTest name the failing option instead of printing the bytes of the struct.
std::ostream &operator<<(std::ostream &out, const SetCase &c) { return out << c.option; }

class SetOptionTest : public EditTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetOptionTest, SetChangesOnlyThatLineAndTheValue) {
  const SetCase &c = GetParam();
  std::string before = fileText();
  write(before);
  ASSERT_EQ(load(), CONF_OK);
  // The refused value goes first, while the file still has its starting text, so that any write
  // would show.
  if (c.bad != nullptr) {
    EXPECT_EQ(setOption(c.option, c.bad, path_), -102);
    EXPECT_EQ(read(), before);
  }
  ASSERT_EQ(setOption(c.option, c.good, path_), CONF_OK);
  int key = keyFromString(c.name);
  EXPECT_EQ(value(key), c.good);
  std::vector<std::string> old = lines(before), now = lines(read());
  ASSERT_EQ(now.size(), old.size());
  for (size_t i = 0; i < old.size(); ++i) {
    // fileText() writes one line per key in table order, so a key's index is also its line number.
    if (static_cast<int>(i) == key) {
      std::string edited = std::string(c.name) + " = " + c.good;
      EXPECT_EQ(now[i].substr(0, edited.size()), edited);
      // Only padding may follow the new value: "s2.example" leaves 4 blanks of "server.example".
      // When the new value is as long as the old or longer, nothing follows and the search finds
      // nothing either.
      EXPECT_EQ(now[i].find_first_not_of(' ', edited.size()), std::string::npos);
    } else {
      EXPECT_EQ(now[i], old[i]) << "line " << i;
    }
  }
  // What was set is what the next start reads.
  ASSERT_EQ(load(), CONF_OK);
  EXPECT_EQ(value(key), c.good);
}

// Many refused values sit next to a limit or differ only in form: 65536 for port, 65535 and
// 16777217 for the sizes, "max" for MAX. "none " with its blank is refused because the check sees
// the text untrimmed. "yes" for fips_enabled and "maybe" for dsd_enabled are refused here,
// although a load accepts any text for these two keys.
const SetCase kSetCases[] = {
    {"scan_group", "scan_group", "New Group", nullptr},
    {"server", "server", "s2.example", nullptr},
    {"port", "port", "1234", "65536"},
    {"security_level", "security_level", "2", "3"},
    {"secure_port", "secure_port", "443", "0"},
    {"client_auth_secure_port", "client_auth_secure_port", "8443", "x"},
    {"fips_enabled", "fips_enabled", "Y", "yes"},
    {"use_proxy", "use_proxy", "y", "1"},
    {"proxy", "proxy", "px.example", nullptr},
    {"proxy_port", "proxy_port", "3129", "-1"},
    {"trace_level", "trace_level", "MAX", "max"},
    {"trace_size", "trace_size", "16777216", "65535"},
    {"trace_files", "trace_files", "10", "11"},
    {"msglog_size", "msglog_size", "65536", "16777217"},
    {"msglog_files", "msglog_files", "1", "0"},
    {"pernith_common_dir", "pernith_common_dir", "/var/other", nullptr},
    {"afs", "assume_auto_fs", "remote", "Remote"},
    {"assume_auto_fs", "assume_auto_fs", "other", "none "},
    {"userdata1", "userdata1", "first user data", nullptr},
    {"userdata2", "userdata2", "x", nullptr},
    {"userdata3", "userdata3", "a much longer user data text than before", nullptr},
    {"dsd", "dsd_enabled", "N", "no"},
    {"dsd_enabled", "dsd_enabled", "n", "maybe"},
};
INSTANTIATE_TEST_SUITE_P(Keys, SetOptionTest, ::testing::ValuesIn(kSetCases));

TEST_F(EditTest, SetOptionRefusesOtherNames) {
  write(fileText());
  ASSERT_EQ(load(), CONF_OK);
  // "Port" shows that case counts, and the empty name is refused like any other. Several of these
  // are real keys that the option must not change.
  for (const char *name :
       {"agentid", "organization", "path", "agent_base_dir", "agent_base_data_dir",
        "agent_temp_dir", "agent_version", "scan_exclude_dirs", "nokey", "Port", ""})
    EXPECT_EQ(setOption(name, "1", path_), -100) << name;
  // This name passes the first check and is stopped only because no key has it, hence the other
  // code.
  EXPECT_EQ(setOption("userdata9", "1", path_), -101);
  EXPECT_EQ(read(), fileText());
}

}  // namespace
