// The setup tool's build: the legacy scan-group key "division" after the agent's 29 keys.
#include "agent/common/configuration/tests/conf_fixture.h"

namespace {

using conftest::ConfTest;
using conftest::fileText;
using conftest::kDrop;

// The literal numbers in these tests rest on this table: division has index 29, 30 is the first
// index out of range, and an unknown name maps to CONF_KEY_COUNT + 1, so 31.
static_assert(CONF_KEY_COUNT == 30 && CONF_DIVISION == 29, "the setup tool's key table");

// A release 7.1 file: scan group as division, no agent_base_data_dir, client_auth_secure_port.
std::string oldFile(bool withDivision) {
  // The division line is appended by hand because validKeys() holds only the agent's 29 keys, so
  // an override for it would be passed over by fileText().
  return fileText({{"scan_group", kDrop}, {"agent_base_data_dir", kDrop}}) +
         (withDivision ? "division = Old Group\n" : "");
}

TEST_F(ConfTest, DivisionIsTheThirtiethKey) {
  EXPECT_EQ(keyFromString("division"), 29);
  // Not 30: the answer for an unknown name lies one past the first invalid index.
  EXPECT_EQ(keyFromString("unknown"), 31);
  char buffer[32];
  EXPECT_EQ(getConfigurationKey(29, buffer, sizeof buffer), CONF_OK);
  EXPECT_STREQ(buffer, "division");
  EXPECT_EQ(getConfigurationValue(30, buffer, sizeof buffer), CONF_ERR_KEY);
  EXPECT_EQ(getConfigurationKey(30, buffer, sizeof buffer), CONF_ERR_KEY);
  EXPECT_EQ(setConfigurationValue(30, "x"), CONF_ERR_KEY);
}

TEST_F(ConfTest, OldReleasesMustGiveDivision) {
  for (ConfFormatVersion version : {1, 2}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(writeAndLoad(oldFile(true), version), CONF_OK);
    EXPECT_EQ(value(CONF_DIVISION), "Old Group");
    // writeAndLoad() empties the table first, so the value of the load above cannot stand in for
    // the missing line.
    EXPECT_EQ(writeAndLoad(oldFile(false), version), CONF_ERR_STATE);
  }
}

TEST_F(ConfTest, LaterReleasesPassDivisionOver) {
  ASSERT_EQ(writeAndLoad(fileText(), 9), CONF_OK);
  EXPECT_EQ(value(CONF_DIVISION), "<none>");
  ASSERT_EQ(writeAndLoad(fileText({{"agent_base_data_dir", kDrop}}), 3), CONF_OK);
  // Version 6 wants this agent_version. A division line that is not asked for is still stored, not
  // dropped.
  ASSERT_EQ(writeAndLoad(fileText({{"agent_version", "7.2.2.1"}}) + "division = kept\n", 6),
            CONF_OK);
  EXPECT_EQ(value(CONF_DIVISION), "kept");
}

TEST_F(ConfTest, DivisionHasNoDefaultIsNotReloadableNorSettable) {
  setDefaultValue(CONF_DIVISION);
  EXPECT_EQ(value(CONF_DIVISION), "<none>");
  // Both refusals return 0, so the trace text alone tells a known key that cannot be reloaded (29)
  // from an index outside the table (30).
  EXPECT_EQ(acceptReloadableVal("x", 29), 0);
  EXPECT_TRUE(traced("the passed key 29 is not reloadable."));
  EXPECT_EQ(acceptReloadableVal("x", 30), 0);
  EXPECT_TRUE(traced("the passed key 30 is not a possible configuration key."));
  EXPECT_EQ(discardAllButUnsupported("division"), 0);
  EXPECT_EQ(isKeyReloadable(29), 0);
  ASSERT_EQ(writeAndLoad(oldFile(true), 2), CONF_OK);
  write(fileText() + "division = New\n");
  // A reload does not clear the table, so division keeps the first load's value and still
  // satisfies version 2.
  ASSERT_EQ(load(2, 1), CONF_OK);
  EXPECT_EQ(value(CONF_DIVISION), "Old Group");
}

}  // namespace
