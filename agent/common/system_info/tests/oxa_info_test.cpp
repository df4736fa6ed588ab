// The scanner registry as the agent reads it: the first home directory and version, skipped
// comment and over-long lines, and the registry path.
#include "agent/common/system_info/oxa_info.h"

#include <gtest/gtest.h>

#include <string>

#include "agent/common/trace/testing/trace_capture.h"
#include "agent/common/utility/agent_globals.h"
#include "testing/test_root.h"

namespace qor::test {
namespace {

// The tests write registry texts below the test root, run initOXAinfo on them and compare its
// result, the global OXAcfgDir and the traced messages. getOXAIni is checked apart from that with
// buffers around the exact path length. Because OXAcfgDir outlives a single read, tests that
// expect it to stay empty clear it first.
std::string registry() { return root() + "/etc/oxa/oxa.ini"; }

TEST(OxaInfoTest, RegistryLinesGiveTheProgramDirectory) {
  // The two length cases sit on either side of the limit: "OXA_HomeDirectory = /" has 21
  // characters, so 1002 more make 1023 and 1003 make 1024. In the case with 1100 leading
  // characters, a reader working in fixed pieces could take the tail for a home directory.
  struct Case {
    const char *name;
    std::string text;
    int result;
    std::string dir;  // OXAcfgDir afterwards
  } cases[] = {
      {"as written",
       "OXA_Version = 2.7.0.0013\nOXA_BuildDate = 24/05/17\nOXA_HomeDirectory = /opt/oxa\n"
       "OXA_Exploiters = 9901-Q58:\nOXA_ConfigRootDirectory = /opt/oxa/config\n",
       0, "/opt/oxa/bin"},
      {"other order, no blanks, a comment without '='",
       "a comment line\nOXA_HomeDirectory=/srv/scan\t\r\nOXA_Version=2.7\n", 0, "/srv/scan/bin"},
      {"the first home directory counts", "OXA_HomeDirectory = /one\nOXA_HomeDirectory = /two\n", 0,
       "/one/bin"},
      {"'#' anywhere skips the line", "OXA_HomeDirectory = /opt/#oxa\nOXA_Version = 1.0\n", 1, ""},
      {"'#' in a later line only", "OXA_HomeDirectory = /opt/oxa\n# OXA_HomeDirectory = /x\n", 0,
       "/opt/oxa/bin"},
      {"no home directory", "OXA_Version = 2.7.0.0013\nOXA_Exploiters = 9901-Q58:\n", 1, ""},
      {"keys compared with case", "oxa_homedirectory = /opt/oxa\n", 1, ""},
      {"a long line's tail is no line of its own",
       std::string(1100, 'x') + "OXA_HomeDirectory = /evil\n", 1, ""},
      {"a line of 1023 bytes is read", "OXA_HomeDirectory = /" + std::string(1002, 'd') + "\n", 0,
       "/" + std::string(1002, 'd') + "/bin"},
      {"a line of 1024 bytes is skipped", "OXA_HomeDirectory = /" + std::string(1003, 'd') + "\n",
       1, ""},
      {"an empty file", "", 1, ""},
      {"an empty home directory is none", "OXA_HomeDirectory = \nOXA_HomeDirectory = /h\n", 0,
       "/h/bin"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TraceCapture trace;
    // A failed read leaves the array alone, so without this the directory of the previous case
    // would still be there.
    OXAcfgDir[0] = '\0';
    writeFile(registry(), c.text);
    EXPECT_EQ(initOXAinfo(), c.result);
    EXPECT_EQ(std::string(OXAcfgDir), c.dir);
    if (c.result == 0) {
      EXPECT_TRUE(trace.traced("Found OXA directory: " + c.dir));
    }
  }
}

TEST(OxaInfoTest, VersionIsTracedCutTo63Characters) {
  TraceCapture trace;
  // The version line comes first on purpose: reading stops only when both keys are known, but
  // order must not matter for the home directory.
  writeFile(registry(), "OXA_Version = " + std::string(70, '7') + "\nOXA_HomeDirectory = /h\n");
  EXPECT_EQ(initOXAinfo(), 0);
  EXPECT_TRUE(trace.traced("Found OXA version: " + std::string(63, '7')));
}

TEST(OxaInfoTest, MissingRegistryStopsTheStart) {
  TraceCapture trace;
  OXAcfgDir[0] = '\0';
  EXPECT_EQ(initOXAinfo(), 1);
  // errno 2 is ENOENT, as this test writes no registry.
  EXPECT_TRUE(
      trace.traced("retrieve OXA property: failure opening file " + registry() + " errno = 2"));
  EXPECT_EQ(OXAcfgDir[0], '\0');
}

TEST(OxaInfoTest, RegistryPathFitsOrIsRefused) {
  std::string path = registry();
  char buffer[1024];
  EXPECT_EQ(getOXAIni(buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer), path);
  char small[8];
  // The path does not fit in 8 bytes, yet the last byte must still be the terminator.
  EXPECT_EQ(getOXAIni(small, sizeof small), 0);
  EXPECT_EQ(small[7], '\0');
  EXPECT_EQ(getOXAIni(nullptr, 10), 0);
  EXPECT_EQ(getOXAIni(buffer, 0), 0);
  // One byte beyond the path's length is just enough for the terminator; with one less the path is
  // cut and the result is 0.
  std::vector<char> exact(path.size() + 1);
  EXPECT_EQ(getOXAIni(exact.data(), static_cast<int>(exact.size())), 1);
  EXPECT_EQ(getOXAIni(exact.data(), static_cast<int>(path.size())), 0);
}

}  // namespace
}  // namespace qor::test
