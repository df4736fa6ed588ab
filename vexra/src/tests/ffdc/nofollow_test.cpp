// Tests of the link-safe file operations the capture relies on: nothing is followed, nothing
// outside the walked directory is seen or removed, and special files never block an open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testing/test_root.h"
#include "vexra/src/util/cxfile_nofollow.h"

namespace {

using qor::test::readFile;
using qor::test::writeFile;

class NoFollow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = qor::test::root() + "/walk";
    outside = qor::test::root() + "/outside";
    writeFile(dir + "/a", "a");
    writeFile(dir + "/sub/b", "bb");
    writeFile(outside + "/victim", "victim");
    ASSERT_EQ(symlink((outside + "/victim").c_str(), (dir + "/filelink").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/dirlink").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  }
  std::string dir;
  std::string outside;
};

TEST_F(NoFollow, WalkSeesEveryEntryButEntersOnlyRealDirectories) {
  std::set<std::string> seen;
  ASSERT_TRUE(cxStatusIsOk(CxDirectoryWalkNoFollow(
      dir.c_str(), 8, [&](const char *path, const CxFileInfo &info, CxEntryType type) {
        seen.insert(std::string(path) + ":" + std::to_string(type) + ":" +
                    std::to_string(type == CX_ENTRY_REGULAR ? info.size : -1));
      })));
  EXPECT_EQ(seen, (std::set<std::string>{"a:1:1", "sub/b:1:2", "filelink:3:-1", "dirlink:3:-1",
                                         "fifo:4:-1"}));
  // Depth 1 stays in the directory itself; a link as the walked directory is refused.
  seen.clear();
  CxDirectoryWalkNoFollow(dir.c_str(), 1, [&](const char *path, const CxFileInfo &, CxEntryType) {
    seen.insert(path);
  });
  EXPECT_EQ(seen.count("sub/b"), 0u);
  EXPECT_FALSE(cxStatusIsOk(CxDirectoryWalkNoFollow(
      (dir + "/dirlink").c_str(), 8, [](const char *, const CxFileInfo &, CxEntryType) {})));
}

TEST_F(NoFollow, RemovalNeverLeavesTheDirectory) {
  const char *refused[] = {"filelink", "dirlink/victim", "../outside/victim", "sub", "fifo", "",
                           "sub//b"};
  for (const char *path : refused) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(cxStatusIsOk(CxFileRemoveBelow(dir.c_str(), path)));
  }
  EXPECT_EQ(readFile(outside + "/victim"), "victim");
  struct stat st {};
  EXPECT_EQ(lstat((dir + "/filelink").c_str(), &st), 0);
  EXPECT_TRUE(cxStatusIsOk(CxFileRemoveBelow(dir.c_str(), "sub/b")));
  EXPECT_NE(lstat((dir + "/sub/b").c_str(), &st), 0);
}

TEST_F(NoFollow, OpensTakeOnlyRegularFiles) {
  std::int32_t fd = -1;
  EXPECT_TRUE(cxStatusIsOk(CxFileOpenRegular(&fd, (dir + "/a").c_str())));
  CxFileClose(&fd);
  // A FIFO without a writer would block a plain open.
  for (const char *name : {"/fifo", "/filelink", "/sub", "/missing"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(cxStatusIsOk(CxFileOpenRegular(&fd, (dir + name).c_str())));
    EXPECT_EQ(fd, -1);
  }
  EXPECT_FALSE(cxStatusIsOk(CxFileCreateRegular(&fd, (dir + "/filelink").c_str(), 0600)));
  EXPECT_FALSE(cxStatusIsOk(CxFileCreateRegular(&fd, (dir + "/fifo").c_str(), 0600)));
  EXPECT_EQ(readFile(outside + "/victim"), "victim");
  // An existing regular file is emptied, a new one gets the mode.
  ASSERT_TRUE(cxStatusIsOk(CxFileCreateRegular(&fd, (dir + "/sub/b").c_str(), 0600)));
  CxFileClose(&fd);
  EXPECT_EQ(readFile(dir + "/sub/b"), "");
  ASSERT_TRUE(cxStatusIsOk(CxFileCreateRegular(&fd, (dir + "/new").c_str(), 0640)));
  CxFileClose(&fd);
  struct stat st {};
  ASSERT_EQ(stat((dir + "/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u & ~static_cast<unsigned>(umask(umask(0))));
}

}  // namespace
