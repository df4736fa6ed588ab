// Out of memory at the C entry points of the file, directory and property-list helpers: the n-th
// allocation fails in the n-th run, until a run needs no more; every run ends with the call's
// success or its failure code, the files as they were or as they should become, no temporary
// file left, nothing leaked (the sanitizer build checks that at exit).
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "agent/common/utility/prop_list.h"
#include "agent/common/utility/zyl_containers.h"
#include "agent/common/utility/zyl_files.h"
#include "testing/failing_alloc.h"
#include "testing/test_root.h"

namespace {

using qor::test::forEachAllocationFailure;
using qor::test::readFile;
using qor::test::writeFile;

std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return names;
  for (dirent *e; (e = readdir(d)) != nullptr;)
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  // Directory order depends on the file system (and on ext4 on its hash seed).
  std::sort(names.begin(), names.end());
  return names;
}

class OomTest : public ::testing::Test {
 protected:
  std::string dir_ = qor::test::root() + "/oom";
  void SetUp() override { qor::test::makeDirs(dir_); }
  std::string file(const char *name) const { return dir_ + "/" + name; }
};

TEST_F(OomTest, CopiesAndReplacementsKeepTheOldFileWhole) {
  const std::string source(5000, 's'), old = "old\n";
  const std::string src = file("src"), target = file("target");
  writeFile(src, source);
  struct Case {
    const char *name;
    std::function<int()> call;
    int failure;
    std::string done;
  } cases[] = {
      {"zyl_fcopy", [&] { return zyl_fcopy(src.c_str(), target.c_str(), 1); }, 5, source},
      {"stringReplaceInFile", [&] { return stringReplaceInFile(target.c_str(), "old", "new one"); },
       5, "new one\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    forEachAllocationFailure(
        [&] { writeFile(target, old); }, c.call,
        [&](int rc, bool failed, int n) {
          SCOPED_TRACE(n);
          EXPECT_EQ(rc, failed ? c.failure : 0);
          EXPECT_EQ(readFile(target), failed ? old : c.done);
          EXPECT_EQ(entries(dir_), (std::vector<std::string>{"src", "target"}));
        });
  }
}

TEST_F(OomTest, PropertyListsAreWholeOrNotThere) {
  const std::string in = file("in.properties"), out = file("out.properties");
  writeFile(in, "# c\nname=value\nother = two words\n");
  PropList *list = nullptr;
  forEachAllocationFailure(
      [&] { list = reinterpret_cast<PropList *>(1); },
      [&] { return createPropList(in.c_str(), &list); },
      [&](int rc, bool failed, int n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(rc, failed ? 5 : 0);
        if (rc != 0) {
          EXPECT_EQ(list, nullptr);
          return;
        }
        forEachAllocationFailure(
            [] {}, [&] { return writeProps(out.c_str(), list, 1); },
            [&](int written, bool writeFailed, int) { EXPECT_EQ(written, writeFailed ? 6 : 0); });
        EXPECT_EQ(readFile(out), "\nname=value\nother=two words\n");
        deletePropList(list);
      });
}

TEST_F(OomTest, TreeRemovalAndListingsGiveUpCleanly) {
  const std::string tree = file("tree");
  List *names = nullptr;
  forEachAllocationFailure(
      [&] {
        writeFile(tree + "/a/b/f1", "1");
        writeFile(tree + "/f2.txt", "2");
        names = createList(1024);
      },
      [&] { return getFiles(names, tree.c_str(), ".txt"); },
      [&](int rc, bool failed, int n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(rc, failed ? -1 : 1);
        deleteList(names);
      });
  forEachAllocationFailure(
      [&] {
        writeFile(tree + "/a/b/f1", "1");
        writeFile(tree + "/f2.txt", "2");
      },
      [&] { return zyl_rmdir(tree.c_str()); },
      [&](int rc, bool failed, int n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(rc, failed ? 1 : 0);
        if (rc == 0) {
          EXPECT_EQ(entries(dir_), std::vector<std::string>{});
        }
      });
}

}  // namespace
