// Installs the zylwvar stand-in into a component directory and reads its record.
#include "platform/zylwvar/testing/zylwvar_standin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "testing/test_root.h"

namespace qor::test {

void installZylwvar(const std::string &componentDir, int exitStatus, const std::string &output) {
  std::string bin = componentDir + "/bin/";
  makeDirs(bin);
  // A copy, not a link: the stand-in finds its script beside the file it runs from.
  writeFile(bin + "zylwvar", readFile(QOR_ZYLWVAR_STANDIN_PROGRAM));
  ASSERT_EQ(chmod((bin + "zylwvar").c_str(), 0755), 0);
  writeFile(bin + "zylwvar.script", std::to_string(exitStatus) + "\n" + output);
}

std::vector<std::string> zylwvarCalls(const std::string &componentDir) {
  std::istringstream in(readFile(componentDir + "/bin/zylwvar.calls"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace qor::test
