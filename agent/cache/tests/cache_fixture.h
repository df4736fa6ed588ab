// What the cache tests share: a cache directory inside the test root, the files' paths and the
// exact texts that the caches write.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qor::test {

// Points cacheDir at <root>/cache.
class CacheFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string agentFile() const { return dir_ + "/agent.properties"; }
  std::string cmdsFile() const { return dir_ + "/cmds.properties"; }
  std::string dir_;
};

// A CacheFixture with agent.properties open for the test.
class AgentCacheFixture : public CacheFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The keys of each file in file order.
std::vector<std::string> agentKeys();
std::vector<std::string> cmdsKeys();

// The text of a file with these values, in file order (an empty first line, key=value lines).
std::string fileText(const std::vector<std::string> &keys, const std::vector<std::string> &values);
// The default values in file order.
std::vector<std::string> agentDefaults();
std::vector<std::string> cmdsDefaults();

// The lines of a text, without their line feeds.
std::vector<std::string> lines(const std::string &text);

// Writes a file from a key table with some values replaced (key -> value) and some dropped.
std::string fileWith(const std::vector<std::string> &keys, const std::vector<std::string> &values,
                     const std::map<std::string, std::string> &replace);

}  // namespace qor::test
