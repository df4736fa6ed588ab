// Readers of property files under hostile files: a FIFO at the path (which would hang an
// ordinary open), a directory, a link to a device that never ends, a file far too large, a read
// that fails half-way. Each is refused at once with its reason, never taken for an empty or short
// file. An alarm ends the test program if a reader hangs.
#include "testing/hostile_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "agent/common/trace/testing/trace_capture.h"
#include "agent/common/utility/prop_list.h"
#include "agent/common/utility/unix/testing/fault_system.h"
#include "agent/common/utility/zyl_files.h"
#include "testing/test_root.h"

namespace {

class HostileFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { alarm(10); }
  void TearDown() override { alarm(0); }
  std::string path(const char *name) {
    return qor::test::rootFile("/hostile/" + std::string(name));
  }
};

TEST_F(HostileFilesTest, PropertyListsRefuseWhatIsNoSmallRegularFile) {
  for (const qor::test::HostileKind &kind : qor::test::hostileKinds()) {
    SCOPED_TRACE(kind.name);
    qor::test::TraceCapture capture;
    std::string at = path(kind.name);
    ASSERT_TRUE(qor::test::makeHostileFile(kind.name, at));
    std::string reason = kind.reason;
    PropList *list = reinterpret_cast<PropList *>(1);
    EXPECT_EQ(createPropList(at.c_str(), &list), 2);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(capture.traced("error opening file " + at + ": " + reason));
    EXPECT_EQ(isFileEmpty(at.c_str()), 1);
  }
}

// A read that fails half-way is an error, not the end of a shorter list.
TEST_F(HostileFilesTest, AReadFailureIsNoEndOfTheFile) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "key" + std::to_string(i) + "=value\n";
  std::string at = path("big.properties");
  qor::test::writeFile(at, text);
  qor::sys::FaultSystem faults;
  qor::sys::ScopedSystem use(faults);
  faults.failNth(qor::sys::Call::Read, 2, EIO);
  PropList *list = reinterpret_cast<PropList *>(1);
  EXPECT_EQ(createPropList(at.c_str(), &list), 6);
  EXPECT_EQ(list, nullptr);
  faults.reset();
  ASSERT_EQ(createPropList(at.c_str(), &list), 0);
  deletePropList(list);
}

TEST_F(HostileFilesTest, AListReadForAFewEntriesStopsAfterThem) {
  std::string at = path("many.properties");
  qor::test::writeFile(at, "a=1\nb=2\n# c\nc=3\n");
  PropList *list = nullptr;
  EXPECT_EQ(createPropListAtMost(at.c_str(), &list, 2), 7);
  EXPECT_EQ(list, nullptr);
  ASSERT_EQ(createPropListAtMost(at.c_str(), &list, 3), 0);
  EXPECT_STREQ(getPropValueNoTrace(list, "c"), "3");
  deletePropList(list);
}

}  // namespace
