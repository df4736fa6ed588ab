// Installs the zylwvar stand-in where the setup tool looks for it, and reads what it recorded.
#pragma once

#include <string>
#include <vector>

namespace qor::test {

// Puts the stand-in into componentDir/bin/zylwvar with its script: the exit status and the
// output it gives.
void installZylwvar(const std::string &componentDir, int exitStatus, const std::string &output);

// The lines the stand-in recorded in componentDir/bin (empty when it never ran).
std::vector<std::string> zylwvarCalls(const std::string &componentDir);

}  // namespace qor::test
