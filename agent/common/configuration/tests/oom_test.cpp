// Out of memory in the configuration module: the n-th allocation fails in the n-th run of a load
// or a change, until a run needs no more. A failed run reports CONF_ERR_STATE and leaves the table
// and the file usable: no key's lock stays taken, the file is the old one or the new one.
#include <gtest/gtest.h>

#include <string>

#include "agent/common/configuration/tests/conf_fixture.h"
#include "testing/failing_alloc.h"

namespace {

using qor::test::forEachAllocationFailure;

class ConfOomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = qor::sysrootPath("/etc/qoragent.ini");
    qor::test::writeFile(path_, conftest::fileText());
    ASSERT_EQ(zyl_conf_init(conftest::kInitTempDir), CONF_OK);
  }
  static std::string value(int key) {
    char buffer[512];
    return getConfigurationValue(key, buffer, sizeof buffer) == CONF_OK ? buffer : "<none>";
  }
  std::string path_;
};

TEST_F(ConfOomTest, LoadsAndChangesFailWholeAndLeaveTheTableUsable) {
  forEachAllocationFailure([] { deleteConfigurationVariables(); },
                           [&] { return loadConfFile(path_.c_str(), 0, 3); },
                           [&](int rc, bool failed, int n) {
                             SCOPED_TRACE(n);
                             EXPECT_EQ(rc, failed ? CONF_ERR_STATE : CONF_OK);
                             if (!failed) {
                               EXPECT_EQ(value(CONF_SERVER), "server.example");
                             }
                           });
  const std::string oldText = qor::test::readFile(path_);
  forEachAllocationFailure([] {},
                           [] { return setConfigurationValue(CONF_SERVER, "other.example"); },
                           [&](int rc, bool failed, int n) {
                             SCOPED_TRACE(n);
                             std::string text = qor::test::readFile(path_);
                             if (failed) {
                               EXPECT_EQ(rc, CONF_ERR_STATE);
                               EXPECT_EQ(value(CONF_SERVER), "server.example");
                               EXPECT_EQ(text, oldText);
                             } else {
                               EXPECT_EQ(rc, CONF_OK);
                               EXPECT_EQ(value(CONF_SERVER), "other.example");
                               EXPECT_NE(text.find("other.example"), std::string::npos);
                             }
                           });
}

}  // namespace
