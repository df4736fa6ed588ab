// The -set option's helpers on their own: names, value rules, reload needs, and the proxy switch.
#include "agent/common/configuration/tests/conf_fixture.h"

namespace {

using conftest::ConfTest;
using conftest::fileText;

TEST_F(ConfTest, SettableNamesGiveTheirKey) {
  // Key 0 stands for a name the option doesn't support, as for agent_version, even though 0 is
  // itself a valid key in the tests below. userdataXYZ must give 25 like userdata1, so the digit
  // isn't checked, while PORT must give 0 because case counts.
  const std::pair<const char *, int> names[] = {
      {"scan_group", 2},      {"server", 4},        {"port", 5},
      {"security_level", 7},  {"secure_port", 8},   {"client_auth_secure_port", 9},
      {"fips_enabled", 10},   {"use_proxy", 11},    {"proxy", 12},
      {"proxy_port", 13},     {"trace_level", 14},  {"trace_size", 15},
      {"trace_files", 16},    {"msglog_size", 17},  {"msglog_files", 18},
      {"pernith_common_dir", 21}, {"afs", 24},      {"assume_auto_fs", 24},
      {"userdata1", 25},      {"userdata3", 25},    {"userdataXYZ", 25},
      {"dsd", 28},            {"dsd_enabled", 28},  {"agentid", 0},
      {"agent_version", 0},   {"scan_exclude_dirs", 0}, {"agent_temp_dir", 0},
      {"PORT", 0},            {"division", 0},
  };
  for (const auto &[name, key] : names) EXPECT_EQ(discardAllButUnsupported(name), key) << name;
  EXPECT_TRUE(traced("discardAllButUnsupported: afs"));
}

TEST_F(ConfTest, ValueRulesOfTheSetOption) {
  struct Case {
    int key;
    const char *value;
    int accepted;
  };
  // Numeric rules are probed at their edges: port 65535 passes and 65536 fails, and size 16777216
  // passes for key 17 while 16777217 fails for key 15. Hex text such as 0x10 is no number here.
  // Words are case-sensitive, so MID passes and mid doesn't, but the yes/no keys take y as well as
  // Y.
  const Case cases[] = {
      {0, "any version", 1},  {2, "", 1},           {4, "h", 1},        {12, "p", 1},
      {21, "/d", 1},          {23, "/a /b", 1},     {25, "u", 1},       {27, "", 1},
      {5, "1", 1},            {5, "65535", 1},      {5, "65536", 0},    {5, "0x10", 0},
      {8, "0", 0},            {9, "22", 1},         {13, "3128", 1},    {7, "0", 1},
      {7, "2", 1},            {7, "3", 0},          {10, "Y", 1},       {10, "yes", 0},
      {11, "N", 1},           {11, "", 0},          {28, "y", 1},       {28, "x", 0},
      {14, "MID", 1},         {14, "mid", 0},       {15, "65536", 1},   {15, "16777217", 0},
      {17, "16777216", 1},    {16, "1", 1},         {18, "11", 0},      {24, "local", 1},
      {24, "none", 1},        {24, "NONE", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(acceptReloadableVal(c.value, c.key), c.accepted) << c.key << " '" << c.value << "'";
  // These keys are refused whatever the value: "1" would pass as a port, so the refusal comes from
  // the key alone, as the trace confirms.
  for (int key : {1, 3, 6, 19, 20, 22}) {
    EXPECT_EQ(acceptReloadableVal("1", key), 0);
    EXPECT_TRUE(traced("the passed key " + std::to_string(key) + " is not reloadable."));
  }
  EXPECT_EQ(acceptReloadableVal(nullptr, 5), 0);
  EXPECT_TRUE(traced("the passed value for the key 5 is null."));
  // CONF_KEY_COUNT is the first number past the last key, 29 in the trace text below, so this and
  // -1 test both sides of the valid range.
  EXPECT_EQ(acceptReloadableVal("1", CONF_KEY_COUNT), 0);
  EXPECT_EQ(acceptReloadableVal("1", -1), 0);
  EXPECT_TRUE(traced("the passed key 29 is not a possible configuration key."));
}

TEST_F(ConfTest, KeysThatNeedAReloadAfterSet) {
  std::vector<int> reloadable;
  // The loop runs one step past each end, so -1 and CONF_KEY_COUNT must be answered with false
  // too. Key 5 can be set with -set yet is missing from the expected list, so being settable
  // doesn't imply being reloadable.
  for (int key = -1; key <= CONF_KEY_COUNT; ++key)
    if (isKeyReloadable(key)) reloadable.push_back(key);
  EXPECT_EQ(reloadable, (std::vector<int>{0, 14, 15, 17, 23, 24, 25, 26, 27, 28}));
  EXPECT_TRUE(traced("the passed key 5 is not reloadable."));
}

TEST_F(ConfTest, UseProxySwitch) {
  const std::pair<const char *, int> cases[] = {{"Y", 1}, {"y", 1}, {"yes", 1}, {"N", 0},
                                                {"n", 0}, {"no", 0}, {"YES", 0}};
  // Unlike the value rule for key 11, the switch also takes the lower-case words yes and no. YES
  // gives 0 just as N does, and only the trace tells a bad value from a real no.
  for (const auto &[text, expected] : cases) {
    writeAndLoad(fileText({{"use_proxy", text}}));
    EXPECT_EQ(agentUseProxy(), expected) << text;
  }
  EXPECT_TRUE(traced("agentUseProxy - Bad proxy_needed value: YES"));
  // With the table emptied, the missing tag must read as no proxy.
  deleteConfigurationVariables();
  EXPECT_EQ(agentUseProxy(), 0);
  EXPECT_TRUE(traced("agentUseProxy - Needed tag \"use_proxy\" not found"));
}

}  // namespace
