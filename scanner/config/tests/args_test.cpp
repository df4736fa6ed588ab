// Tests of the option parsing: required options, flags that only "true" sets, skipped and
// repeated options, and arguments that end early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/config/config_settings.h"

namespace {

using oxaconfig::Settings;

// Checks the option parser by running it on small argument lists and comparing its return value
// and the settings it fills in. The helper puts a program name in front of the list, as a real
// command line has, and hands back the result together with the settings. The tests cover the
// count of missing required options, which value of a repeated option wins, and how flags are set.
// A new Settings goes into each call, so no case sees values left by another.
struct Parsed {
  int result;
  Settings settings;
};

Parsed parse(std::vector<const char *> args) {
  args.insert(args.begin(), "oxaconfig");
  Parsed p;
  p.result = oxaconfig::initArgs(static_cast<int>(args.size()), args.data(), p.settings);
  return p;
}

TEST(ConfigArgsTest, CountsTheRequiredOptionsNotGiven) {
  struct Case {
    std::vector<const char *> args;
    int result;
  };
  // The required options are -c, -h, -l and -v, and a repeated one counts once: -c twice with -h
  // and -l still lacks -v, giving 1. No arguments at all gives 1, not 4. The unknown -x takes no
  // value with it, otherwise -v would be swallowed and the result would be 1.
  const Case cases[] = {
      {{}, 1},
      {{"-c", "r", "-h", "h", "-l", "l", "-v", "1"}, 0},
      {{"-c", "r", "-h", "h", "-l", "l"}, 1},
      {{"-c", "x", "-c", "y", "-h", "h", "-l", "l"}, 1},
      {{"-c", "r"}, 3},
      {{"-b", "today"}, 4},
      {{"-i", "true"}, 4},
      {{"-c", "r", "-h", "h", "-l", "l", "-v"}, 1},  // a value missing at the end
      {{"-c", "r", "-h", "h", "-l", "l", "-x", "-v", "1"}, 0},
      {{"", "-c", "r", "-h", "h", "-l", "l", "-v", "1"}, 0},
      {{"-", "-c", "r", "-h", "h", "-l", "l", "-v", "1"}, 0},
  };
  for (const Case &c : cases) {
    std::string text;
    for (const char *a : c.args) text += std::string("[") + a + "]";
    SCOPED_TRACE(text);
    EXPECT_EQ(parse(c.args).result, c.result);
  }
}

TEST(ConfigArgsTest, TextOptionsTakeTheLastValue) {
  Parsed p = parse({"-c", "x", "-c", "y", "-h", "/opt/oxa", "-l", "/etc/log.properties", "-v",
                    "7.2", "-b", "20240101"});
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(*p.settings.oxaRegistryFileName, "y");
  EXPECT_EQ(*p.settings.oxaDestinationDirectory, "/opt/oxa");
  EXPECT_EQ(*p.settings.logPropertiesFileName, "/etc/log.properties");
  EXPECT_EQ(*p.settings.oxaVersionStr, "7.2");
  EXPECT_EQ(*p.settings.oxaBuildDateStr, "20240101");
  // Only the second character counts.
  Parsed other = parse({"xc", "r", "+h", "h", "--l", "l", "vv", "1"});
  EXPECT_EQ(*other.settings.oxaRegistryFileName, "r");
  EXPECT_EQ(other.result, 1);  // "--l" has "-" as its letter and "l" none: both are skipped
}

TEST(ConfigArgsTest, FlagsAreSetOnlyByTrue) {
  struct Case {
    std::vector<const char *> args;
    bool install, upgrade, qbk, ismp, singleUser;
  };
  // The comparison with "true" is exact, so "TRUE" and "yes" leave a flag off, as does a flag with
  // no value after it.
  const Case cases[] = {
      {{"-i", "true"}, true, false, false, false, false},
      {{"-i", "TRUE"}, false, false, false, false, false},
      {{"-i", "yes"}, false, false, false, false, false},
      {{"-i", "true", "-u", "true"}, true, true, false, false, false},
      {{"-s", "true", "-p", "true", "-r", "true"}, false, false, true, true, true},
      {{"-u", "true", "-u", "false"}, false, true, false, false, false},  // nothing clears
      {{"-r"}, false, false, false, false, false},
  };
  for (const Case &c : cases) {
    std::string text;
    for (const char *a : c.args) text += std::string("[") + a + "]";
    SCOPED_TRACE(text);
    Settings s = parse(c.args).settings;
    EXPECT_EQ(s.oxaInstall, c.install);
    EXPECT_EQ(s.oxaUpgrade, c.upgrade);
    EXPECT_EQ(s.oxaQbkInstall, c.qbk);
    EXPECT_EQ(s.oxaIsmpInstall, c.ismp);
    EXPECT_EQ(s.oxaSingleUserMode, c.singleUser);
  }
  // A flag's value is consumed even when it is not "true".
  Parsed p = parse({"-i", "-c", "-c", "r"});
  // The first "-c" is taken as the value of -i, so the second one is the option that reads "r".
  EXPECT_FALSE(p.settings.oxaInstall);
  EXPECT_EQ(*p.settings.oxaRegistryFileName, "r");
}

}  // namespace
