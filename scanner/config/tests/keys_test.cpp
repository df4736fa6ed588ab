// Tests of the key=value reader and writers: sections, the one matching rule, long lines, the
// append and replace forms.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "scanner/config/config_keys.h"
#include "testing/test_root.h"

namespace {

using qor::test::readFile;
using qor::test::writeFile;

// Tests reading and writing of key=value files through an open stream and through a path. The
// fixture keeps one file and one stream: opening new content closes the old stream, rewrites the
// file and opens it for update. A test then calls the reader or writer on the stream and compares
// the file's whole content. A writer working on a stream returns the new length when it replaces a
// line and leaves the truncation to its caller, so tests that shorten a file must cut it before
// they compare.
class ConfigKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = qor::test::root() + "/keys.properties"; }
  // Opens the file with content as an update stream.
  FILE *open(const std::string &content) {
    // The old stream is closed before the file is rewritten, because data still in its buffer
    // could otherwise land in the new content later.
    if (stream_ != nullptr) fclose(stream_);
    writeFile(path_, content);
    // "r+" allows reading and writing without truncating, and needs the file to exist, which the
    // write before it ensures.
    stream_ = fopen(path_.c_str(), "r+");
    EXPECT_NE(stream_, nullptr);
    return stream_;
  }
  void TearDown() override {
    if (stream_ != nullptr) fclose(stream_);
  }
  std::string content() {
    // The file is read back by its path, so whatever the stream still holds in its buffer must be
    // written out first.
    if (stream_ != nullptr) fflush(stream_);
    return readFile(path_);
  }

  std::string path_;
  FILE *stream_ = nullptr;
};

TEST_F(ConfigKeysTest, ReaderFindsTheFirstKeyOfItsSection) {
  FILE *f = open("x = 0\n[a]\nx=1\n[b]\nx = 2\n[ab]\ny=3\n");
  struct Case {
    const char *section, *key;
    bool found;
    const char *value;
  };
  // Without a section the whole file is searched, headers or not, so "y" is found under [ab]. With
  // a section the search stops at the next header that does not match: "b" has no "y". Section "a"
  // skips [b] but goes on in [ab], which is why it finds "y" as 3.
  const Case cases[] = {
      {"b", "x", true, "2"},  {"a", "x", true, "1"},  {nullptr, "x", true, "0"},
      {"c", "x", false, ""},  {"a", "y", true, "3"},  // a header beginning with the name counts
      {"b", "y", false, ""},  {nullptr, "y", true, "3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.section ? c.section : "(none)") + " " + c.key);
    std::string value;
    // All cases share one stream and ask for keys in no file order, so each call has to start
    // again from the beginning of the file.
    EXPECT_EQ(oxaconfig::findAndReadKey(&value, f, c.section, c.key), c.found);
    if (c.found) {
      EXPECT_EQ(value, c.value);
    }
  }
  std::string value;
  EXPECT_FALSE(oxaconfig::findAndReadKey(&value, nullptr, nullptr, "x"));
  EXPECT_FALSE(oxaconfig::findAndReadKey(nullptr, f, nullptr, "x"));
}

// Reader and writer agree on every line: the writer replaces exactly the line the reader reads.
TEST_F(ConfigKeysTest, OneMatchingRuleForReadingAndWriting) {
  struct Case {
    const char *content, *key;
    bool found;
    const char *value;
  };
  // The line is split at its first "=", so "key=a=b" has the value "a=b" and "=key=v" has an empty
  // key. A key with nothing after "=" counts as found: its empty value is returned, not the
  // default. A "#" marks a comment even behind leading blanks.
  const Case cases[] = {
      {"  key = v\n", "key", true, "v"},
      {"\tkey\t=\t v \t\r\n", "key", true, "v"},
      {"key=\n", "key", true, ""},
      {"key=a=b\n", "key", true, "a=b"},
      {"# key = no\nkey = yes\n", "key", true, "yes"},
      {"  # key = no\n", "key", false, ""},
      {"key\n", "key", false, ""},
      {"=key=v\n", "key", false, ""},
      {"keys = v\n", "key", false, ""},
      {"[key]=v\n", "key", false, ""},
      {"a=1\nkey = first\nkey = second\n", "key", true, "first"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    FILE *f = open(c.content);
    std::string value;
    EXPECT_EQ(oxaconfig::findAndReadKey(&value, f, nullptr, c.key), c.found);
    EXPECT_EQ(oxaconfig::getString(f, nullptr, c.key, "dflt"), c.found ? c.value : "dflt");
    // With replacement off, the return value alone tells whether the writer saw the same line as
    // the reader: kept if it matched, appended if not.
    EXPECT_EQ(oxaconfig::setKey(f, c.key, "new", false),
              c.found ? oxaconfig::kSetKeyKept : oxaconfig::kSetKeyAppended);
  }
  FILE *f = open("");
  // A null default gives an empty string when the key is missing.
  EXPECT_EQ(oxaconfig::getString(f, nullptr, "none", nullptr), "");
}

TEST_F(ConfigKeysTest, LinesOfAnyLength) {
  std::string longValue(5000, 'v');
  std::string filler = "filler = " + std::string(3000, 'f') + "\n";
  open(filler + "key = " + longValue + "\n" + "tail = 1\n");
  EXPECT_EQ(oxaconfig::getString(stream_, nullptr, "key", nullptr), longValue);
  long length = oxaconfig::setKey(stream_, "key", "short", true);
  std::string expected = filler + "key = short\ntail = 1\n";
  EXPECT_EQ(length, static_cast<long>(expected.size()));
  // The replacement is almost 5000 bytes shorter than the old line. The writer moves the tail up
  // but the file keeps its old size, so without this cut old bytes would follow the new end.
  ASSERT_EQ(ftruncate(fileno(stream_), length), 0);
  EXPECT_EQ(content(), expected);

  // A key text that a fixed line buffer would cut off as a line of its own is still part of
  // the value before it (the reader's buffer held 2047 bytes, the writer's 1023).
  open("a = " + std::string(2043, 'x') + "tail = 2\n");
  EXPECT_EQ(oxaconfig::getString(stream_, nullptr, "tail", "absent"), "absent");
  const std::string cut = "a = " + std::string(1019, 'x') + "k = old\n";
  open(cut);
  EXPECT_EQ(oxaconfig::setKey(stream_, "k", "new", true), oxaconfig::kSetKeyAppended);
  EXPECT_EQ(content(), cut + "k = new\n");
}

TEST_F(ConfigKeysTest, AppendsAfterTheLastLine) {
  struct Case {
    const char *before, *after;
  };
  // A newline goes in front of the new key only when the last line lacks one, so an empty file
  // does not begin with a blank line.
  const Case cases[] = {
      {"", "k = v\n"},
      {"a=1\n", "a=1\nk = v\n"},
      {"a=1", "a=1\nk = v\n"},
      {"\n", "\nk = v\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.before);
    FILE *f = open(c.before);
    EXPECT_EQ(oxaconfig::setKey(f, "k", "v", true), oxaconfig::kSetKeyAppended);
    EXPECT_EQ(content(), c.after);
  }
}

TEST_F(ConfigKeysTest, ReplacesTheLineAndReturnsTheNewLength) {
  const std::string before = "name = scanner\nversion = 1.0.0.1\nbuild_date = 2020\n";
  FILE *f = open(before);
  long length = oxaconfig::setKey(f, "version", "2", true);
  EXPECT_EQ(length, static_cast<long>(before.size()) - 6);
  ASSERT_EQ(ftruncate(fileno(f), length), 0);
  EXPECT_EQ(content(), "name = scanner\nversion = 2\nbuild_date = 2020\n");

  // A last line without a newline gets one.
  open("a = 1\n  version=1");
  // The line is written anew as "key = value", which drops the indent: 6 bytes for the first line
  // and 13 for "version = 22" with its newline make 19. The file grew from 17 bytes, so there is
  // nothing to cut off.
  length = oxaconfig::setKey(stream_, "version", "22", true);
  EXPECT_EQ(content(), "a = 1\nversion = 22\n");
  EXPECT_EQ(length, 19);

  // Not replaced when asked not to.
  open(before);
  EXPECT_EQ(oxaconfig::setKey(stream_, "version", "3", false), oxaconfig::kSetKeyKept);
  EXPECT_EQ(content(), before);
}

TEST_F(ConfigKeysTest, FailuresAreReported) {
  writeFile(path_, "a = 1\n");
  FILE *readOnly = fopen(path_.c_str(), "r");
  ASSERT_NE(readOnly, nullptr);
  // Both ways of writing must notice the read-only stream: replacing "a", which exists, and
  // appending "b", which does not.
  EXPECT_EQ(oxaconfig::setKey(readOnly, "a", "2", true), oxaconfig::kSetKeyFailed);
  EXPECT_EQ(oxaconfig::setKey(readOnly, "b", "2", true), oxaconfig::kSetKeyFailed);
  fclose(readOnly);
  EXPECT_EQ(readFile(path_), "a = 1\n");
  EXPECT_EQ(oxaconfig::setKey(nullptr, "a", "2", true), oxaconfig::kSetKeyFailed);
}

TEST_F(ConfigKeysTest, SetKeyStringEditsTheFileAtAPath) {
  std::string path = qor::test::root() + "/new.properties";
  // A missing file is created with mode 0600, and the key is appended to it.
  ASSERT_EQ(oxaconfig::setKeyString(path.c_str(), "k", "v"), 0);
  EXPECT_EQ(readFile(path), "k = v\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  writeFile(path, "k = a long old value\nz = 1");
  // Given a path, the function also shortens the file itself, so no part of the long old value is
  // left behind "z = 1".
  ASSERT_EQ(oxaconfig::setKeyString(path.c_str(), "k", "new"), 0);
  EXPECT_EQ(readFile(path), "k = new\nz = 1");
  // An appended key starts on a line of its own.
  ASSERT_EQ(oxaconfig::setKeyString(path.c_str(), "y", "2"), 0);
  EXPECT_EQ(readFile(path), "k = new\nz = 1\ny = 2\n");
  // The file can be created but not its directories, so a missing parent is a failure.
  EXPECT_EQ(oxaconfig::setKeyString((qor::test::root() + "/no/dir/f").c_str(), "k", "v"), -1);
}

TEST(ConfigTrimStringTest, TrimsBlanksInFrontAndWhiteSpaceBehind) {
  struct Case {
    const char *in, *out;
  };
  // In front only spaces and tabs are removed, so "\n a" stays as it is. Behind, carriage returns
  // and newlines go too, which is why a text of nothing but white space ends up empty.
  const Case cases[] = {{" \t a b \t\r\n", "a b"}, {"\n a", "\n a"}, {"", ""}, {" \t\r\n", ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    std::string text = c.in;
    oxaconfig::trimString(text);
    EXPECT_EQ(text, c.out);
  }
}

}  // namespace
