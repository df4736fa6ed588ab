// What the cache tests share: cache directory, key tables and file texts.
#include "agent/cache/tests/cache_fixture.h"

#include <string.h>

#include <sstream>

#include "agent/cache/prop_cache.h"
#include "agent/common/utility/agent_globals.h"
#include "testing/test_root.h"

namespace qor::test {

// Gives the cache tests a directory of their own and the texts they expect in it. Set-up creates
// the directory and then points the global cacheDir at it, which has to happen before a cache is
// opened. The key tables come from the cache's own name functions, while the defaults are written
// out here independently, and fileText joins the two by index.
void CacheFixture::SetUp() {
  dir_ = root() + "/cache";
  makeDirs(dir_);
  snprintf(cacheDir, sizeof cacheDir, "%s", dir_.c_str());
}

void CacheFixture::TearDown() { cacheDir[0] = '\0'; }

void AgentCacheFixture::SetUp() {
  CacheFixture::SetUp();
  // The base set-up must come first, since opening looks for the file in cacheDir.
  ASSERT_EQ(initAgentCache(), 0);
}

void AgentCacheFixture::TearDown() {
  // Closes while cacheDir still names the directory.
  closeAgentCache();
  CacheFixture::TearDown();
}

std::vector<std::string> agentKeys() {
  std::vector<std::string> keys;
  char buffer[40];
  for (int id = 101; id <= 149; ++id) {
    EXPECT_EQ(getAgentPropertiesKeyName(id, buffer), 0);
    keys.push_back(buffer);
  }
  return keys;
}

std::vector<std::string> cmdsKeys() {
  std::vector<std::string> keys;
  char buffer[40];
  for (int id = 201; id <= 206; ++id) {
    EXPECT_EQ(getCmdsGeneralPropertiesKeyName(id, buffer), 0);
    keys.push_back(buffer);
  }
  // Six general keys and 12 times 10 command keys make 126. Command 208, field 3 has index 6 + 10
  // + 2 = 18.
  for (int command = 207; command <= 218; ++command)
    for (int field = 1; field <= 10; ++field) {
      EXPECT_EQ(getCmdsCommandPropertiesKeyName(command, field, buffer), 0);
      keys.push_back(buffer);
    }
  return keys;
}

std::string fileText(const std::vector<std::string> &keys, const std::vector<std::string> &values) {
  std::string text = "\n";
  // Needs at least as many values as keys.
  for (size_t i = 0; i < keys.size(); ++i) text += keys[i] + "=" + values[i] + "\n";
  return text;
}

std::vector<std::string> agentDefaults() {
  std::vector<std::string> values(49, "0");
  values[9] = "30";
  values[46] = values[47] = values[48] = "";
  return values;
}

std::vector<std::string> cmdsDefaults() {
  std::vector<std::string> values(126, "0");
  values[0] = "-1";
  // Field 1 of each command defaults to the command's own id: index 6 holds 207, index 16 holds
  // 208.
  for (int c = 0; c < 12; ++c) values[6 + c * 10] = std::to_string(207 + c);
  return values;
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::string fileWith(const std::vector<std::string> &keys, const std::vector<std::string> &values,
                     const std::map<std::string, std::string> &replace) {
  std::vector<std::string> v = values;
  for (size_t i = 0; i < keys.size(); ++i) {
    auto found = replace.find(keys[i]);
    // A name that is not among the keys is ignored.
    if (found != replace.end()) v[i] = found->second;
  }
  return fileText(keys, v);
}

}  // namespace qor::test
