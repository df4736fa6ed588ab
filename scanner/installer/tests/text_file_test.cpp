// Key=value text-file editing.
#include "scanner/installer/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "scanner/installer/installer.h"
#include "scanner/installer/unix/faulty_fs.h"
#include "testing/test_root.h"

namespace oxa {
namespace {

namespace qt = qor::test;

// Exercises the line-based key=value editing: loading and saving files, looking up and rewriting
// values, and replacing tokens. The file tests work on paths that at() places under the test root,
// while the key and token tests edit line vectors in memory. One test sends its save through an
// Installer over a file system that fails on demand, so that both the save's result and the
// rollback can be checked.
std::string at(const std::string &path) { return qt::root() + path; }

TEST(TextFileTest, LoadAndSave) {
  qt::writeFile(at("/a.properties"), "a=1\r\nb=2\n\nlast");
  TextLines lines{"stale"};
  ASSERT_EQ(loadTextFile(lines, at("/a.properties")), 0);
  // Only "\n" ends a line, so "\r" stays part of the text; "stale" is gone because a load replaces
  // the vector.
  EXPECT_EQ(lines, (TextLines{"a=1\r", "b=2", "", "last"}));
  ASSERT_EQ(saveTextFile(lines, at("/a.properties")), 0);
  EXPECT_EQ(qt::readFile(at("/a.properties")), "a=1\r\nb=2\n\nlast\n");
  EXPECT_EQ(loadTextFile(lines, at("/none")), 1);
  EXPECT_TRUE(lines.empty());
  // A rewrite keeps the file's mode (a script stays executable).
  qt::writeFile(at("/s.sh"), "#!/bin/sh\n");
  chmod(at("/s.sh").c_str(), 0750);
  ASSERT_EQ(saveTextFile(TextLines{"#!/bin/sh", "exit 0"}, at("/s.sh")), 0);
  struct stat st;
  ASSERT_EQ(stat(at("/s.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(saveTextFile(lines, at("/no/such/dir/f")), 1);
}

// A full disk must not truncate the file and report success.
TEST(TextFileTest, AFailedSaveKeepsTheOldFileAndSaysSo) {
  qt::writeFile(at("/p"), "old=1\n");
  sys::FaultyFileSystem faulty;
  Installer installer(true, faulty);
  // Each pass moves the injected failure, and either outcome of the save is accepted as long as
  // the file on disk agrees with the result.
  for (long n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    faulty.failAt(n, ENOSPC);
    int result = saveTextFile(installer, TextLines{"new=2"}, at("/p"));
    if (result == 0) {
      EXPECT_EQ(qt::readFile(at("/p")), "new=2\n");
    } else {
      EXPECT_EQ(qt::readFile(at("/p")), "old=1\n");
    }
    // Rolling back also undoes a successful save, which puts "old=1" back for the next n.
    installer.rollbackEventLog();
    EXPECT_EQ(qt::readFile(at("/p")), "old=1\n");
  }
}

TEST(TextFileTest, KeysAndValues) {
  TextLines lines{"a = 1", "a=2", "# a=1", "b", "  c\t=\tthree  "};
  EXPECT_EQ(getValueForKey(lines, "a"), "1");
  // The value lookup trims the key and takes "a = 1", but this one compares the untrimmed "a " and
  // so finds "a=2".
  EXPECT_EQ(findKeyInText(lines, "a"), &lines[1]);
  EXPECT_EQ(getValueForKey(lines, "c"), "three");
  EXPECT_EQ(getValueForKey(lines, "b"), "");
  EXPECT_EQ(findKeyInText(lines, "b"), &lines[3]);
  EXPECT_EQ(findKeyInText(lines, "# a"), &lines[2]);
  EXPECT_EQ(findKeyInText(lines, "x"), nullptr);
  EXPECT_EQ(findKeyValSeparator("ab=c=d"), 2u);
  EXPECT_FALSE(findKeyValSeparator("abc").has_value());
}

TEST(TextFileTest, Rewrites) {
  TextLines lines{"a = 1", "b=2", "a"};
  // The count of 2 includes the bare "a", which gains a separator.
  EXPECT_EQ(setValueForKey(lines, "a", "3"), 2);
  EXPECT_EQ(lines, (TextLines{"a=3", "b=2", "a=3"}));
  EXPECT_EQ(setValueForKey(lines, "missing", "x"), 0);
  EXPECT_EQ(lines.size(), 3u);

  TextLines trace{"trace.dir = x", "dir2=y", "x=dir"};
  EXPECT_EQ(searchStringInKeyAndReplaceValue(trace, "dir", "v"), 2);
  EXPECT_EQ(trace, (TextLines{"trace.dir=v", "dir2=v", "x=dir"}));

  TextLines tokens{"p $(X) q $(X)", "none", "$(X)$(X)"};
  // The replacement contains the token itself, so the scan must go on behind the inserted text;
  // the count is 2 + 0 + 2.
  EXPECT_EQ(searchAndReplaceString(tokens, "$(X)", "a$(X)b"), 4);
  EXPECT_EQ(tokens, (TextLines{"p a$(X)b q a$(X)b", "none", "a$(X)ba$(X)b"}));
  EXPECT_EQ(searchAndReplaceString(tokens, "", "x"), 0);
}

}  // namespace
}  // namespace oxa
