// Tests of Features::File: normalisation, parents and names, permission texts, and the
// operations that ask the system, in a temporary root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scanner/features/feature_file.h"
#include "scanner/features/tests/scratch_dir.h"
#include "testing/test_root.h"

namespace {

using Features::File;
using Features::ObjectArray;
using Features::String;

// Copies the bytes out at once, because the pointer belongs to the String and dies with it or with
// its next conversion. That makes it usable on temporaries such as the result of getPath().
std::string narrowOf(const String &s) { return static_cast<const char *>(s); }

using oxatest::modeOf;
using oxatest::present;

TEST(FeaturesFileTest, NormalizePathResolvesOnlyWhatItCan) {
  struct Case {
    const char *in, *out;
  };
  // A ".." removes the name before it. With no name left it is dropped under a root and kept in a
  // relative path: in a/b/../../../c the first two remove b and a, the third stays, and the result
  // is ../c. A relative path that cancels out entirely becomes the empty text, not ".".
  const Case cases[] = {
      {"a//b/./c/../d", "a/b/d"},
      {"/a/../..", "/"},
      {"../x", "../x"},
      {"../../x", "../../x"},
      {"a/../..", ".."},
      {"a/b/../../../c", "../c"},
      {"/..", "/"},
      {"/../a/./b/", "/a/b"},
      {"////", "/"},
      {"/", "/"},
      {".", ""},
      {"a/..", ""},
      {"", ""},
      {"./a/./", "a"},
      {"..a/b..", "..a/b.."},
      {"/caf\xc3\xa9/./\xff/../x", "/caf\xc3\xa9/x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    String once = File::NormalizePath(String(c.in));
    EXPECT_EQ(narrowOf(once), c.out);
    EXPECT_EQ(narrowOf(File::NormalizePath(once)), c.out);  // idempotent
  }
}

TEST(FeaturesFileTest, ConstructionJoinsAndNormalises) {
  EXPECT_EQ(narrowOf(File("/usr/").getPath()), "/usr");
  EXPECT_EQ(narrowOf(File("/").getPath()), "/");
  EXPECT_EQ(narrowOf(File("//").getPath()), "/");
  EXPECT_EQ(narrowOf(File("/", "x").getPath()), "/x");
  EXPECT_EQ(narrowOf(File("/a//", "b/").getPath()), "/a/b");
  // An empty parent adds no separator; otherwise the relative name b would turn into /b at the
  // root.
  EXPECT_EQ(narrowOf(File("", "b").getPath()), "b");
  EXPECT_EQ(narrowOf(File("a", "").getPath()), "a");
  // Normalisation runs on the joined text, so a ".." in the child can climb out of the parent:
  // /opt/../etc becomes /etc.
  EXPECT_EQ(narrowOf(File(L"/opt", L"../etc").getPath()), "/etc");
  EXPECT_EQ(narrowOf(File(File("/opt"), L"oxa").getPath()), "/opt/oxa");
  EXPECT_EQ(narrowOf(File(String("/x/"), String("y")).getPath()), "/x/y");
  File copy("/one");
  copy = File("/two/./");
  EXPECT_EQ(narrowOf(copy.getPath()), "/two");
}

TEST(FeaturesFileTest, ParentAndName) {
  struct Case {
    const char *path, *parent, *name;
  };
  // The root has neither parent nor name, and a bare relative name has an empty parent. The parent
  // of /a keeps its slash, since dropping it would leave the empty text that stands for no parent.
  const Case cases[] = {
      {"/a/b", "/a", "b"},  {"/a", "/", "a"},    {"a", "", "a"},
      {"/", "", ""},        {"a/b/c", "a/b", "c"}, {"/a/b.txt", "/a", "b.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    File f(c.path);
    EXPECT_EQ(narrowOf(f.getParent()), c.parent);
    EXPECT_EQ(narrowOf(f.getName()), c.name);
  }
  EXPECT_TRUE(File("/a").isAbsolute());
  // A leading backslash counts as absolute just as a slash does.
  EXPECT_TRUE(File("\\a").isAbsolute());
  EXPECT_FALSE(File("a").isAbsolute());
  EXPECT_FALSE(File("").isAbsolute());
}

TEST(FeaturesFileTest, PermissionTexts) {
  struct Case {
    const char *text;
    unsigned long start;
    bool valid;
    unsigned long mode;
  };
  // The text must be exactly nine characters, each either its own letter for that position or a
  // dash. Bits already in the mode survive a valid text, so 04000 with rwxrwxrwx gives 04777. An
  // invalid text leaves the mode as it was: 07 stays 07 although the first eight characters of
  // rwxr-xr-y are good.
  const Case cases[] = {
      {"rw-r-----", 0, true, 0640},   {"rwxr-xr-x", 0, true, 0755},
      {"rwxrwxrwx", 04000, true, 04777}, {"---------", 0, true, 0},
      {"--x--x--x", 0, true, 0111},   {"rwxr-xr-y", 0, false, 0},
      {"rwxr-xr-", 0, false, 0},      {"rwxr-xr-xx", 0, false, 0},
      {"wrxr-xr-x", 0, false, 0},     {"RWXR-XR-X", 0, false, 0},
      {"rwxr-xr-y", 07, false, 07},   {"", 0, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    unsigned long mode = c.start;
    EXPECT_EQ(Features::permissionsToLvalue(String(c.text), mode), c.valid);
    EXPECT_EQ(mode, c.mode);
  }
}

// Runs with a umask of 0, so that the modes found on disk are exactly the ones the permission
// texts ask for.
class FeaturesFileSystemTest : public oxatest::ScratchDirTest {
 protected:
  FeaturesFileSystemTest() : ScratchDirTest(0) {}
};

TEST_F(FeaturesFileSystemTest, MkdirTakesItsModeFromThePermissionText) {
  // The text is checked before the system is asked, so a bad one leaves no directory behind.
  EXPECT_FALSE(File(path("bad").c_str()).mkdir("rwxr-xr-y"));
  EXPECT_FALSE(present(path("bad")));
  EXPECT_TRUE(File(path("good").c_str()).mkdir("rwxr-x---"));
  EXPECT_EQ(modeOf(path("good")), 0750u);
  EXPECT_FALSE(File(path("good").c_str()).mkdir("rwxr-x---"));
  // The process mask still applies to the requested mode: 0777 without the bits of 022 is 0755.
  // TearDown puts back the mask that was in force before the test.
  umask(022);
  EXPECT_TRUE(File(path("masked").c_str()).mkdir("rwxrwxrwx"));
  EXPECT_EQ(modeOf(path("masked")), 0755u);
}

TEST_F(FeaturesFileSystemTest, MkdirsCreatesEveryMissingLevel) {
  File deep(path("a/b/c").c_str());
  EXPECT_TRUE(deep.mkdirs("rwxr-xr-x"));
  EXPECT_EQ(modeOf(path("a")), 0755u);
  EXPECT_EQ(modeOf(path("a/b/c")), 0755u);
  // An existing directory is left as it is.
  chmod(path("a/b/c").c_str(), 0700);
  // False here means that nothing was created, not that the directory is unusable. The mode 0700
  // differs from the requested 0755, so a change to the existing directory would show.
  EXPECT_FALSE(deep.mkdirs("rwxr-xr-x"));
  EXPECT_EQ(modeOf(path("a/b/c")), 0700u);
  // A level that is a file stops the walk.
  qor::test::writeFile(path("file"), "x");
  EXPECT_FALSE(File(path("file/sub/dir").c_str()).mkdirs("rwxr-xr-x"));
  // A relative path without a parent that exists has nowhere to start.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  EXPECT_TRUE(File("rel/one").mkdirs("rwx------"));
  EXPECT_EQ(modeOf(path("rel/one")), 0700u);
}

// mkdirs asks exists() through the object, so a subclass's answer counts.
TEST_F(FeaturesFileSystemTest, OperationsCallEachOtherThroughTheObject) {
  class AlwaysThere : public File {
   public:
    using File::File;
    bool exists() const override { return true; }
  };
  // The path does not exist on disk. If mkdirs called File::exists directly instead of the
  // override, it would create the directory and return true.
  AlwaysThere f(path("never").c_str());
  EXPECT_FALSE(f.mkdirs("rwxr-xr-x"));
  EXPECT_FALSE(present(path("never")));
}

TEST_F(FeaturesFileSystemTest, KindsOfPaths) {
  qor::test::writeFile(path("file"), "12345");
  qor::test::makeDirs(path("dir"));
  ASSERT_EQ(symlink(path("dir").c_str(), path("link").c_str()), 0);
  // The target is never created, which leaves a link that points nowhere.
  ASSERT_EQ(symlink(path("gone").c_str(), path("dangling").c_str()), 0);
  struct Case {
    const char *name;
    bool exists, isFile, isDirectory, isLink;
  };
  const Case cases[] = {
      {"file", true, true, false, false},       {"dir", true, false, true, false},
      {"link", true, false, true, true},        {"dangling", false, false, false, true},
      {"missing", false, false, false, false},
  };
  // Every check except isSymbolicLink follows links. The link to a directory therefore counts as a
  // directory and as a link, while the dangling one is a link that does not exist.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    File f(path(c.name).c_str());
    EXPECT_EQ(f.exists(), c.exists);
    EXPECT_EQ(f.canRead(), c.exists);
    EXPECT_EQ(f.isFile(), c.isFile);
    EXPECT_EQ(f.isDirectory(), c.isDirectory);
    EXPECT_EQ(f.isSymbolicLink(), c.isLink);
  }
  EXPECT_EQ(File(path("file").c_str()).length(), 5);
  // A missing file has length 0, the same answer as an empty one, so a caller that must tell them
  // apart has to ask exists().
  EXPECT_EQ(File(path("missing").c_str()).length(), 0);

  // lastModified answers the access stamp.
  struct timeval times[2] = {{1000000, 0}, {2000000, 0}};
  // utimes takes the access time first and the modification time second. The two differ, so the
  // result shows which of them lastModified reads.
  ASSERT_EQ(utimes(path("file").c_str(), times), 0);
  EXPECT_EQ(File(path("file").c_str()).lastModified(), 1000000);
  EXPECT_EQ(File(path("missing").c_str()).lastModified(), 0);
}

TEST_F(FeaturesFileSystemTest, RenameAndDelete) {
  qor::test::writeFile(path("from"), "data");
  File same(path("nothing").c_str());
  // Renaming a path to itself succeeds without any file being there, so this result does not prove
  // that the file exists.
  EXPECT_TRUE(same.renameTo(File(path("nothing").c_str())));

  File from(path("from").c_str());
  EXPECT_TRUE(from.renameTo(File(path("to").c_str())));
  // A successful rename moves the object along with the file: from now names the new path, and
  // later calls on it act there.
  EXPECT_EQ(narrowOf(from.getPath()), path("to"));
  EXPECT_EQ(qor::test::readFile(path("to")), "data");
  EXPECT_FALSE(present(path("from")));
  EXPECT_FALSE(from.renameTo(File(path("no/such/dir").c_str())));
  // After a failed rename the object keeps its path, which is why the del() on it further down
  // still reaches the file.
  EXPECT_EQ(narrowOf(from.getPath()), path("to"));

  qor::test::makeDirs(path("full/sub"));
  // Only an empty directory can be deleted, so the child has to go before its parent.
  EXPECT_FALSE(File(path("full").c_str()).del());
  EXPECT_TRUE(File(path("full/sub").c_str()).del());
  EXPECT_TRUE(File(path("full").c_str()).del());
  EXPECT_TRUE(from.del());
  EXPECT_FALSE(present(path("to")));
  EXPECT_FALSE(from.del());
}

TEST_F(FeaturesFileSystemTest, ListingsSkipDotEntriesAndApplyTheFilter) {
  for (const char *name : {"apple", "banana", "berry", "cherry"}) qor::test::writeFile(path(name), "");
  qor::test::makeDirs(path("bin"));
  File dir(dir_.c_str());

  ObjectArray<String> all;
  // The result is a status and not a count: it is 0 although five names were added.
  EXPECT_EQ(dir.list(all), 0);
  std::vector<std::string> names;
  for (int32_t i = 0; i < all.length(); ++i) names.push_back(narrowOf(*all[i]));
  // The system returns directory entries in no fixed order, so the names are sorted before they
  // are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"apple", "banana", "berry", "bin", "cherry"}));

  class NoB : public Features::FilenameFilter {
   public:
    // The filter is handed the listed directory and the bare entry name, without a path. Refusing
    // a leading b drops banana, berry and the directory bin.
    bool accept(const File &directory, String name) override {
      seenDirectory = narrowOf(directory.getPath());
      return name.charAt(0) != L'b';
    }
    std::string seenDirectory;
  } filter;
  ObjectArray<String> kept;
  EXPECT_EQ(dir.list(kept, filter), 0);
  names.clear();
  for (int32_t i = 0; i < kept.length(); ++i) names.push_back(narrowOf(*kept[i]));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"apple", "cherry"}));
  EXPECT_EQ(filter.seenDirectory, dir_);

  ObjectArray<String> untouched;
  ASSERT_EQ(untouched.add(String("keep")), 0);
  // A directory that cannot be listed also gives 0 and leaves the array's earlier contents alone,
  // so the result does not reveal that it was missing.
  EXPECT_EQ(File(path("missing").c_str()).list(untouched), 0);
  EXPECT_EQ(untouched.length(), 1);
}

TEST_F(FeaturesFileSystemTest, AbsolutePathsStartAtTheWorkingDirectory) {
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  EXPECT_EQ(narrowOf(File("x/./y").getAbsolutePath()), dir_ + "/x/y");
  // The working directory is put in front before normalising, so the ".." removes its last name,
  // scratch, and the path then enters it again.
  EXPECT_EQ(narrowOf(File::ToAbsolutePath(String("../scratch/z"))), dir_ + "/z");
  // An absolute path gets no prefix but is still normalised.
  EXPECT_EQ(narrowOf(File("/a/b/../c").getAbsolutePath()), "/a/c");
}

// Byte paths that are not ASCII reach the system unchanged in the "C" locale.
TEST_F(FeaturesFileSystemTest, NonAsciiPathsReachTheSystemUnchanged) {
  // The name mixes a valid UTF-8 pair, c3 a9, with the bytes e9 and ff, which are not valid UTF-8
  // there, so any decoding on the way would change or refuse it.
  std::string name = path("caf\xc3\xa9-\xe9\xff");
  File dir(name.c_str());
  EXPECT_TRUE(dir.mkdirs("rwxr-xr-x"));
  // This probe passes the std::string straight to lstat without a Features::String, so it finds
  // the directory only if the bytes on disk are the same.
  EXPECT_TRUE(present(name));
  EXPECT_TRUE(dir.isDirectory());
  File inner(dir, L"x");
  EXPECT_TRUE(inner.mkdir("rwxr-xr-x"));
  EXPECT_TRUE(present(name + "/x"));
  EXPECT_EQ(narrowOf(inner.getParent()), name);
}

}  // namespace
