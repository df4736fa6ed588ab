// Tests of the file, directory and host helpers.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/platform.h"
#include "agent/common/utility/unix/testing/forwarding.h"
#include "agent/common/utility/zyl_files.h"
#include "testing/test_root.h"

namespace {

using qor::test::readFile;
using qor::test::writeFile;

// Runs the file, directory and host helpers on real files below the test root, and checks each
// return code together with what is on disk afterwards. The fixture provides one working
// directory, and path() builds the names in it. Entries are examined with lstat, so a link is
// judged as itself and not by its target. Directory walks report through callbacks that share a
// context pointer, while the host tests replace the system layer for the length of a scope.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qor::test::root() + "/work";
    qor::test::makeDirs(dir_);
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  // Gives the permission bits of the entry itself. An entry that cannot be examined gives 0, so a
  // comparison is only telling against a nonzero mode.
  static mode_t modeOf(const std::string &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // A dangling link counts as existing, because lstat does not look at the target.
  static bool exists(const std::string &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
  }
  // Collects the names in the working directory that begin with the prefix. Callers end the prefix
  // with a dot, so "dst." finds temporary files named after the destination but not "dst" itself.
  std::vector<std::string> leftovers(const std::string &prefix) const {
    List *names = createList(1024);
    listDirectory(dir_.c_str(), names);
    std::vector<std::string> out;
    // getNext starts at the front when given nullptr, then takes the previous element to find the
    // next one, and ends with nullptr.
    for (void *e = getNext(names, nullptr); e != nullptr; e = getNext(names, e)) {
      // The name is copied into a string, so the result outlives deleteList below.
      std::string name = static_cast<char *>(e);
      // rfind with position 0 can only match at the very start, which makes this a prefix test.
      if (name.rfind(prefix, 0) == 0) out.push_back(name);
    }
    deleteList(names);
    return out;
  }
  std::string dir_;
};

TEST_F(FilesTest, CopyOverALongerDestinationKeepsExactlyTheSourceAndItsMode) {
  writeFile(path("src"), "short");
  chmod(path("src").c_str(), 0640);
  // The old content is far longer than the five new bytes, so a copy that wrote in place without
  // truncating would leave a tail of x's.
  writeFile(path("dst"), std::string(10000, 'x'));
  // The two modes differ, so the 0640 expected below can only have come from the source.
  chmod(path("dst").c_str(), 0666);
  EXPECT_EQ(zyl_fcopy(path("src").c_str(), path("dst").c_str(), 1), 0);
  EXPECT_EQ(readFile(path("dst")), "short");
  EXPECT_EQ(modeOf(path("dst")), 0640u);
  EXPECT_EQ(leftovers("dst.").size(), 0u);  // no temporary file stays
}

TEST_F(FilesTest, CopyWithoutOverwriteRefusesAnExistingDestination) {
  writeFile(path("src"), "new");
  writeFile(path("dst"), "old");
  // Code 3 reports that the destination exists; a missing source gives 1 further down, and then no
  // destination is created.
  EXPECT_EQ(zyl_fcopy(path("src").c_str(), path("dst").c_str(), 0), 3);
  EXPECT_EQ(readFile(path("dst")), "old");
  EXPECT_EQ(zyl_fcopy(path("src").c_str(), path("fresh").c_str(), 0), 0);
  EXPECT_EQ(readFile(path("fresh")), "new");
  EXPECT_EQ(zyl_fcopy(path("missing").c_str(), path("x").c_str(), 1), 1);
  EXPECT_FALSE(exists(path("x")));
}

TEST_F(FilesTest, CopyReplacesAPlantedLinkInsteadOfWritingThroughIt) {
  writeFile(path("victim"), "keep");
  writeFile(path("src"), std::string(5000, 'a'));
  ASSERT_EQ(symlink(path("victim").c_str(), path("dst").c_str()), 0);
  EXPECT_EQ(zyl_fcopy(path("src").c_str(), path("dst").c_str(), 1), 0);
  // Had the copy opened the destination by name, it would have followed the link and overwritten
  // this file.
  EXPECT_EQ(readFile(path("victim")), "keep");
  struct stat st;
  ASSERT_EQ(lstat(path("dst").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(readFile(path("dst")).size(), 5000u);
  // A dangling link counts as an existing destination without overwrite.
  ASSERT_EQ(symlink(path("nowhere").c_str(), path("dangling").c_str()), 0);
  EXPECT_EQ(zyl_fcopy(path("src").c_str(), path("dangling").c_str(), 0), 3);
  EXPECT_FALSE(exists(path("nowhere")));
}

TEST_F(FilesTest, WholeFileReplaceKeepsAnOldModeAndGivesANewFileTheChosenOne) {
  qor::files::ReplaceOptions options;
  options.newFileMode = 0640;
  qor::files::ReplaceFailure failure;
  EXPECT_EQ(qor::files::replaceWholeFile(path("fresh"), "first", options, &failure), 0);
  EXPECT_EQ(readFile(path("fresh")), "first");
  EXPECT_EQ(modeOf(path("fresh")), 0640u);
  writeFile(path("old"), std::string(5000, 'x'));
  // 0604 differs from the 0640 in the options, which shows that newFileMode is ignored for a file
  // that already exists.
  chmod(path("old").c_str(), 0604);
  EXPECT_EQ(qor::files::replaceWholeFile(path("old"), "", options, &failure), 0);
  EXPECT_EQ(readFile(path("old")), "");
  EXPECT_EQ(modeOf(path("old")), 0604u);
  EXPECT_EQ(leftovers("old.").size() + leftovers("fresh.").size(), 0u);
}

TEST_F(FilesTest, WholeFileReplaceNamesTheFailedStepAndLeavesNoTemporaryFile) {
  qor::files::ReplaceFailure failure;
  EXPECT_EQ(qor::files::replaceWholeFile(path("none/file"), "x", {}, &failure), -1);
  EXPECT_STREQ(failure.step, "creating a temporary file");
  // The failure names the destination that was asked for, not the temporary file that could not be
  // made.
  EXPECT_EQ(failure.path, path("none/file"));
  EXPECT_EQ(failure.error, ENOENT);
  // A directory in the way: the rename fails and the written temporary file goes again.
  qor::test::makeDirs(path("busy"));
  EXPECT_EQ(qor::files::replaceWholeFile(path("busy"), "x", {}, &failure), -1);
  EXPECT_STREQ(failure.step, "rename");
  EXPECT_EQ(failure.path, path("busy"));
  // EISDIR is what rename reports when a plain file is to replace a directory.
  EXPECT_EQ(failure.error, EISDIR);
  EXPECT_EQ(leftovers("busy.").size(), 0u);
}

TEST_F(FilesTest, ChmodNeverCreatesAndNeverFollowsALink) {
  EXPECT_EQ(zyl_chmod(path("missing").c_str(), 0600), -1);
  EXPECT_FALSE(exists(path("missing")));
  writeFile(path("target"), "t");
  chmod(path("target").c_str(), 0644);
  ASSERT_EQ(symlink(path("target").c_str(), path("link").c_str()), 0);
  // The refused mode differs from the target's 0644, so a change made through the link would show
  // in the next check.
  EXPECT_EQ(zyl_chmod(path("link").c_str(), 0777), -1);
  EXPECT_EQ(modeOf(path("target")), 0644u);
  EXPECT_EQ(zyl_chmod(path("target").c_str(), 0600), 0);
  EXPECT_EQ(modeOf(path("target")), 0600u);
}

TEST_F(FilesTest, RemoveAndRename) {
  // A file that is already gone counts as removed, so callers need not test for it first.
  EXPECT_EQ(zyl_fremove(path("missing").c_str()), 0);
  EXPECT_FALSE(exists(path("missing")));
  writeFile(path("target"), "t");
  ASSERT_EQ(symlink(path("target").c_str(), path("link").c_str()), 0);
  EXPECT_EQ(zyl_fremove(path("link").c_str()), 0);
  EXPECT_FALSE(exists(path("link")));
  EXPECT_EQ(readFile(path("target")), "t");
  writeFile(path("a"), "A");
  writeFile(path("b"), "B");
  // Rename replaces an existing destination without asking, unlike zyl_fcopy with overwrite 0.
  EXPECT_EQ(zyl_frename(path("a").c_str(), path("b").c_str()), 0);
  EXPECT_EQ(readFile(path("b")), "A");
  // The rename above has moved "a" away, so the source is now missing.
  EXPECT_EQ(zyl_frename(path("a").c_str(), path("c").c_str()), -3);
}

TEST_F(FilesTest, ReplaceInFileTakesTheFirstHitOfEachChunkAndKeepsTheMode) {
  // The text is 21 characters long and 2027 dots fill it up to 2048, the size of one chunk. The
  // OLD that opens chunk2 is therefore the first hit of the second chunk.
  std::string chunk1 = "key=OLD and OLD again" + std::string(2048 - 21, '.');
  std::string chunk2 = "OLD" + std::string(100, '-');
  ASSERT_EQ(chunk1.size(), 2048u);
  writeFile(path("conf.ini"), chunk1 + chunk2);
  chmod(path("conf.ini").c_str(), 0644);
  EXPECT_EQ(stringReplaceInFile(path("conf.ini").c_str(), "OLD", "NEWVALUE"), 0);
  // The second OLD of the first chunk stays, since each chunk gets one replacement at most. The
  // file grows by five bytes for each of the two hits.
  std::string expected = "key=NEWVALUE and OLD again" + std::string(2048 - 21, '.') + "NEWVALUE" +
                         std::string(100, '-');
  EXPECT_EQ(readFile(path("conf.ini")), expected);
  EXPECT_EQ(modeOf(path("conf.ini")), 0644u);
  EXPECT_TRUE(leftovers("conf.").size() == 1);  // only the file itself

  // A hit that straddles two chunks is not replaced.
  std::string straddle = std::string(2046, '.') + "OLD";
  // The O and L are bytes 2046 and 2047, the last of the first chunk, and the D opens the second,
  // so neither chunk holds the whole word.
  writeFile(path("b.txt"), straddle);
  EXPECT_EQ(stringReplaceInFile(path("b.txt").c_str(), "OLD", "X"), 0);
  EXPECT_EQ(readFile(path("b.txt")), straddle);

  EXPECT_EQ(stringReplaceInFile(path("none.txt").c_str(), "a", "b"), 1);
  writeFile(path("real.txt"), "a");
  ASSERT_EQ(symlink(path("real.txt").c_str(), path("link.txt").c_str()), 0);
  // A link is refused with its own code, 2, while a missing file gives 1.
  EXPECT_EQ(stringReplaceInFile(path("link.txt").c_str(), "a", "b"), 2);
  EXPECT_EQ(readFile(path("real.txt")), "a");
}

TEST_F(FilesTest, IsFileEmptyLooksPastCommentsAndBlanks) {
  writeFile(path("empty"), "");
  writeFile(path("comments"), "# one\n   \n\t# two\n  #x=1\n");
  // The key comes only after 7 + 2000 bytes of comment and blanks, so a verdict drawn from the
  // first kilobyte alone would be wrong.
  writeFile(path("content"), "# head\n" + std::string(2000, ' ') + "key=1 # tail\n");
  EXPECT_EQ(isFileEmpty(path("empty").c_str()), 1);
  EXPECT_EQ(isFileEmpty(path("comments").c_str()), 1);
  EXPECT_EQ(isFileEmpty(path("content").c_str()), 0);
  // Missing files and a null path also answer 1, so that result does not prove that the file
  // exists.
  EXPECT_EQ(isFileEmpty(path("missing").c_str()), 1);
  EXPECT_EQ(isFileEmpty(nullptr), 1);
}

TEST_F(FilesTest, MappingReadsAndWritesAndReadOnlyNeverCreates) {
  MappedFile *mapping = nullptr;
  // Failure is the address -1, as with mmap itself, so a test against nullptr would miss it.
  void *failed = reinterpret_cast<void *>(-1);
  EXPECT_EQ(zyl_file_mmap(path("missing").c_str(), 0, 10, 1, 0, &mapping), failed);
  EXPECT_FALSE(exists(path("missing")));
  long page = zyl_get_page_size();
  writeFile(path("data"), std::string(static_cast<size_t>(page) + 10, 'a') + "XYZ");
  // The range asked for begins 3 bytes into the second page, but a mapping must start on a page
  // boundary. The returned address is that boundary, not the requested offset, and the 3 + 5 bytes
  // round up to one page.
  void *address = zyl_file_mmap(path("data").c_str(), static_cast<int>(page) + 3, 5, 1, 1, &mapping);
  ASSERT_NE(address, failed);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(mapping->length, page);
  // Index 10 counts from the page boundary and so hits the X at file offset page + 10. Counted
  // from the requested offset it would be page + 13, past the end of the file.
  static_cast<char *>(address)[10] = 'Q';
  // Unmapping takes the address of the pointer and clears it, so the caller keeps no stale
  // mapping.
  EXPECT_EQ(zyl_file_munmap(&mapping), 0);
  EXPECT_EQ(mapping, nullptr);
  EXPECT_EQ(readFile(path("data")).substr(static_cast<size_t>(page) + 10), "QYZ");
  EXPECT_EQ(zyl_get_file_size(path("data").c_str()), page + 13);
  // A missing file has size 0, the same answer as an empty one.
  EXPECT_EQ(zyl_get_file_size(path("missing").c_str()), 0);
}

TEST(PageArithmetic, AlignsAndTakesRemainders) {
  unsigned long page = static_cast<unsigned long>(zyl_get_page_size());
  // The second argument picks the direction: 1 rounds down, 0 rounds up. With 4096-byte pages,
  // 4097 becomes 4096 or 8192, and a value already on a boundary stays.
  EXPECT_EQ(zyl_page_align(page + 1, 1), page);
  EXPECT_EQ(zyl_page_align(page + 1, 0), 2 * page);
  EXPECT_EQ(zyl_page_align(2 * page, 0), 2 * page);
  EXPECT_EQ(zyl_page_off(page + 5), 5u);
}

TEST_F(FilesTest, MkdirCreatesParentsAndAcceptsOnlyADirectory) {
  std::string deep = path("a/b/c");
  EXPECT_EQ(zyl_mkdir(deep.c_str()), 0);
  // Parents made on the way get the same private mode as the last directory.
  EXPECT_EQ(modeOf(path("a/b")), 0700u);
  EXPECT_EQ(modeOf(deep), 0700u);
  EXPECT_EQ(zyl_mkdir(deep.c_str()), 0);
  EXPECT_EQ(zyl_mkdir((path("slashes") + "///").c_str()), 0);
  struct stat st;
  EXPECT_EQ(stat(path("slashes").c_str(), &st), 0);
  writeFile(path("file"), "x");
  // An existing directory is a success, but a plain file at the path, or in place of a parent, is
  // an error.
  EXPECT_EQ(zyl_mkdir(path("file").c_str()), 1);
  EXPECT_EQ(zyl_mkdir(path("file/sub").c_str()), 1);
}

TEST_F(FilesTest, RmdirRemovesATreeOfDirectoriesAndFiles) {
  writeFile(path("tree/a/b/f1"), "1");
  writeFile(path("tree/a/f2"), "2");
  writeFile(path("tree/f3"), "3");
  qor::test::makeDirs(path("tree/empty"));
  writeFile(path("outside"), "o");
  ASSERT_EQ(symlink(path("outside").c_str(), path("tree/a/filelink").c_str()), 0);
  // A directory can be removed only once it is empty, so the contents have to go first at every
  // level.
  EXPECT_EQ(zyl_rmdir(path("tree").c_str()), 0);
  EXPECT_FALSE(exists(path("tree")));
  EXPECT_EQ(readFile(path("outside")), "o");  // a link to a file goes, its target stays
}

TEST_F(FilesTest, RmdirKeepsAFifoAndItsDirectories) {
  writeFile(path("tree/sub/f"), "1");
  ASSERT_EQ(mkfifo(path("tree/sub/pipe").c_str(), 0600), 0);
  // A FIFO is neither file, directory nor link, so it stays and keeps its parent directories
  // alive. The call reports 1, but what was already deleted is not restored: f is gone.
  EXPECT_EQ(zyl_rmdir(path("tree").c_str()), 1);
  EXPECT_TRUE(exists(path("tree/sub/pipe")));
  EXPECT_FALSE(exists(path("tree/sub/f")));
}

// Links below the tree go themselves, whatever they point at; none is followed.
TEST_F(FilesTest, RmdirRemovesLinksWithoutFollowingThem) {
  writeFile(path("precious/data"), "d");
  writeFile(path("tree/x/file"), "1");
  ASSERT_EQ(symlink(path("precious").c_str(), path("tree/x/dirlink").c_str()), 0);
  ASSERT_EQ(symlink(path("nowhere").c_str(), path("tree/dangling").c_str()), 0);
  EXPECT_EQ(zyl_rmdir(path("tree").c_str()), 0);
  EXPECT_FALSE(exists(path("tree")));
  EXPECT_EQ(readFile(path("precious/data")), "d");
  // The link itself as the tree: refused, the target untouched.
  ASSERT_EQ(symlink(path("precious").c_str(), path("toplink").c_str()), 0);
  EXPECT_EQ(zyl_rmdir(path("toplink").c_str()), 1);
  EXPECT_EQ(readFile(path("precious/data")), "d");
  EXPECT_EQ(zyl_rmdir(nullptr), 1);
}

// Copies the elements as text, in list order, so that they can be compared as a vector.
std::vector<std::string> elements(List *list) {
  std::vector<std::string> out;
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e))
    out.push_back(static_cast<char *>(e));
  return out;
}

TEST_F(FilesTest, ListDirectoryGivesEveryEntry) {
  writeFile(path("d/x"), "");
  List *names = createList(1024);
  EXPECT_EQ(listDirectory(path("d").c_str(), names), 1);
  auto got = elements(names);
  // The order in which a directory yields its entries is not fixed, so it is sorted away before
  // comparing.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{".", "..", "x"}));
  // 0 is the failure here, for a missing directory as for an empty or null path; success is 1.
  EXPECT_EQ(listDirectory(path("none").c_str(), names), 0);
  EXPECT_EQ(listDirectory("", names), 0);
  EXPECT_EQ(listDirectory(nullptr, names), 0);
  deleteList(names);
}

TEST_F(FilesTest, GetFilesTakesRegularFilesBySuffixAndSkipsBadEntries) {
  std::string d = path("up");
  writeFile(d + "/a.arm", "a");
  writeFile(d + "/b.arm.bak", "b");
  qor::test::makeDirs(d + "/c.arm");
  ASSERT_EQ(symlink((d + "/gone").c_str(), (d + "/dangling.arm").c_str()), 0);
  ASSERT_EQ(symlink((d + "/a.arm").c_str(), (d + "/link.arm").c_str()), 0);
  List *files = createList(1024);
  // The result is still 1 although the directory holds a dangling link: an entry that does not fit
  // is passed over and does not end the listing.
  EXPECT_EQ(getFiles(files, d.c_str(), ".arm"), 1);
  // The suffix must end the name, which rules out b.arm.bak. The directory c.arm and both links
  // match by name but are not regular files. What is stored is the directory joined with the name.
  EXPECT_EQ(elements(files), std::vector<std::string>{d + "/a.arm"});
  EXPECT_EQ(getFiles(files, path("none").c_str(), ".arm"), 0);
  deleteList(files);
}

// Context for record: the entries seen so far, and the number of the visit at which to stop. The
// default of -1 never equals a count, so the walk runs to its end.
struct Visit {
  std::vector<std::string> seen;
  int stopAt = -1;
};

// Notes each entry, with a slash after a directory, and steers the walk by its result: nonzero
// goes on, 0 stops. With stopAt 2 the second visit is still recorded and then answers 0.
int record(const char *directory, const char *name, int isDirectory, void *context) {
  Visit *visit = static_cast<Visit *>(context);
  visit->seen.push_back(std::string(directory) + "/" + name + (isDirectory ? "/" : ""));
  return static_cast<int>(visit->seen.size()) == visit->stopAt ? 0 : 1;
}

TEST_F(FilesTest, WalkRecursesIntoDirectoriesButNotLinksAndStopsOnZero) {
  std::string d = path("walk");
  writeFile(d + "/f", "");
  writeFile(d + "/sub/g", "");
  writeFile(path("elsewhere/h"), "");
  ASSERT_EQ(symlink(path("elsewhere").c_str(), (d + "/link").c_str()), 0);
  Visit all;
  EXPECT_EQ(foreachDirEntry(d.c_str(), record, &all, 1), 1);
  std::sort(all.seen.begin(), all.seen.end());
  // A directory is reported itself as well as its contents. The link appears without a slash and
  // nothing below it is listed, so it was not entered.
  EXPECT_EQ(all.seen, (std::vector<std::string>{d + "/f", d + "/link", d + "/sub/", d + "/sub/g"}));
  Visit stop;
  stop.stopAt = 2;
  // The last argument, 0, keeps the walk to the top level, which has three entries; stopping at
  // the second leaves one unvisited.
  EXPECT_EQ(foreachDirEntry(d.c_str(), record, &stop, 0), 0);
  EXPECT_EQ(stop.seen.size(), 2u);
  Visit none;
  // A missing directory gives 1 with no visits, so it cannot be told from an empty one; 0 reports
  // that the callback stopped the walk.
  EXPECT_EQ(foreachDirEntry(path("missing").c_str(), record, &none, 0), 1);
}

TEST_F(FilesTest, CopyFilesOfATreeIntoADirectory) {
  std::string from = path("from"), to = path("to");
  writeFile(from + "/one", "1");
  writeFile(from + "/deeper/two", "2");
  writeFile(path("secret"), "s");
  ASSERT_EQ(symlink(path("secret").c_str(), (from + "/link").c_str()), 0);
  qor::test::makeDirs(to);
  // The context of copyFileToDir is the target directory as C text; the cast is needed because the
  // context is a non-const void pointer. "to" must outlive the walk.
  EXPECT_EQ(foreachDirEntry(from.c_str(), copyFileToDir, const_cast<char *>(to.c_str()), 1), 1);
  EXPECT_EQ(readFile(to + "/one"), "1");
  // The tree is flattened: deeper/two arrives as to/two, so files of the same name from different
  // levels would meet at one path.
  EXPECT_EQ(readFile(to + "/two"), "2");
  EXPECT_FALSE(exists(to + "/link"));
  EXPECT_EQ(readFile(from + "/one"), "1");  // sources stay
}

TEST_F(FilesTest, DeleteFileCallbackRemovesFilesAndLinksOnly) {
  std::string d = path("del");
  writeFile(d + "/a", "");
  writeFile(d + "/keep/b", "");
  writeFile(path("target"), "t");
  ASSERT_EQ(symlink(path("target").c_str(), (d + "/link").c_str()), 0);
  // The directory "keep" is met by this walk too, but the callback leaves it alone and still lets
  // the walk go on.
  EXPECT_EQ(foreachDirEntry(d.c_str(), deleteFile, nullptr, 0), 1);
  EXPECT_FALSE(exists(d + "/a"));
  EXPECT_FALSE(exists(d + "/link"));
  EXPECT_TRUE(exists(d + "/keep/b"));
  EXPECT_EQ(readFile(path("target")), "t");
}

TEST_F(FilesTest, MoveFileCopiesTheLastComponent) {
  std::string src = path("s"), dst = path("t");
  writeFile(src + "/r.xml", "result");
  qor::test::makeDirs(dst);
  // The arguments are the destination directory, a name and the source directory. Only the part of
  // the name after its last separator is used, so /any/where need not exist.
  EXPECT_EQ(moveFile(dst.c_str(), "/any/where/r.xml", src.c_str()), 0);
  EXPECT_EQ(readFile(dst + "/r.xml"), "result");
  // Despite its name, the call copies: the source is still there.
  EXPECT_EQ(readFile(src + "/r.xml"), "result");
  // A backslash separates components as well, so this also ends in r.xml.
  EXPECT_EQ(moveFile(dst.c_str(), "sub\\r.xml", src.c_str()), 0);
  EXPECT_EQ(moveFile((src + "/").c_str(), "/r.xml", src.c_str()), 0);  // same directory
  // A name with no separator at all is refused with -3, even though the file exists.
  EXPECT_EQ(moveFile(dst.c_str(), "r.xml", src.c_str()), -3);
  EXPECT_EQ(moveFile(dst.c_str(), "/missing", src.c_str()), 1);
  std::string longDir = dst + "/" + std::string(300, 'd');
  // A destination directory path of more than 300 characters is refused with the same -3.
  EXPECT_EQ(moveFile(longDir.c_str(), "/r.xml", src.c_str()), -3);
}

// A host whose name is empty or cannot be had, with a loopback address listed first.
struct FakeHost : qor::sys::Forwarding {
  // While this is 0 the host name is empty; any other value makes the lookup fail with that errno.
  int error = 0;
  int hostName(char *buffer, size_t) override {
    if (error != 0) {
      errno = error;
      return -1;
    }
    buffer[0] = '\0';
    return 0;
  }
  // Loopback comes first, so code that simply took the first address would fail the test.
  int interfaceIPv4Addresses(std::vector<std::string> *addresses) override {
    *addresses = {"127.0.0.1", "10.1.2.3", "192.168.0.9"};
    return 0;
  }
};

TEST(HostTest, EmptyHostNameFallsBackToTheFirstNonLoopbackAddress) {
  FakeHost host;
  char buffer[64] = "junk";
  {
    // The fake answers only while this object lives; host is declared outside the block so that it
    // outlives it.
    qor::sys::ScopedSystem use(host);
    EXPECT_EQ(zyl_get_hostname(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "10.1.2.3");
    // Only an empty name falls back to an address. A failed lookup is passed on as -1, although
    // addresses are still on offer.
    host.error = EFAULT;
    EXPECT_EQ(zyl_get_hostname(buffer, sizeof buffer), -1);
  }
  EXPECT_EQ(zyl_get_hostname(buffer, sizeof buffer), 0);
  EXPECT_NE(buffer[0], '\0');
}

TEST(HostTest, IsIpOkRefusesLoopbackAndCutsToTheBuffer) {
  char buffer[6] = "zzzzz";
  EXPECT_EQ(is_ip_ok(buffer, sizeof buffer, "127.0.0.1"), -1);
  // A refused address leaves the buffer untouched.
  EXPECT_STREQ(buffer, "zzzzz");
  EXPECT_EQ(is_ip_ok(buffer, sizeof buffer, "10.20.30.40"), 0);
  // Six bytes hold five characters and the terminator; the rest of the address is cut off, yet the
  // call reports success.
  EXPECT_STREQ(buffer, "10.20");
}

TEST(HostTest, DefaultDirectoriesLieUnderTheRoot) {
  char buffer[1024];
  EXPECT_EQ(getConfDir(buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer), qor::test::root() + "/etc");
  EXPECT_EQ(getBaseDir(), 0);
  // The base directory ends in a slash and is left in the global baseDir, while getConfDir fills
  // the caller's buffer and adds no slash.
  EXPECT_EQ(std::string(baseDir), qor::test::root() + "/");
}

TEST(HostTest, DefaultTempDirIsUsedOnlyWhenPrivate) {
  std::string tmp = qor::test::root() + "/tmp";
  qor::test::makeDirs(tmp);
  char buffer[1024];
  EXPECT_EQ(defaultTempDir(buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer), tmp + "/zomv");
  // With write permission for everybody the directory is no longer private, so the same path is
  // now refused.
  chmod((tmp + "/zomv").c_str(), 0777);
  EXPECT_EQ(defaultTempDir(buffer, sizeof buffer), -1);
  // Failure empties the buffer, which still held the good path of the first call.
  EXPECT_STREQ(buffer, "");
  // The directory has to go first, because symlink fails when its name is taken.
  rmdir((tmp + "/zomv").c_str());
  qor::test::makeDirs(tmp + "/real");
  ASSERT_EQ(symlink((tmp + "/real").c_str(), (tmp + "/zomv").c_str()), 0);
  EXPECT_EQ(defaultTempDir(buffer, sizeof buffer), -1);
}

TEST(RandTest, SmallAndLargeBounds) {
  for (int i = 0; i < 1000; ++i) {
    EXPECT_LT(zyl_rand(10), 10u);
    EXPECT_LT(zyl_rand(100000), 100000u);
  }
  // No number lies below 0, so a bound of 0 answers 0, like a bound of 1.
  EXPECT_EQ(zyl_rand(0), 0u);
  EXPECT_EQ(zyl_rand(1), 0u);
  unsigned seenHigh = 0;
  for (int i = 0; i < 1000; ++i) seenHigh = std::max(seenHigh, zyl_rand(1000000));
  // If draws were limited to 32767, the maximum could not pass it. With even draws below a
  // million, about 97 in 100 exceed it, so a thousand misses in a row are practically impossible.
  EXPECT_GT(seenHigh, 32767u);  // large bounds reach past one draw
}

}  // namespace
