// The agent program started again by itself (the daemon by -g, the certificate import by
// -impcert): where the program is, and the environment in which it finds the SSL toolkit.
#pragma once

#include <string>
#include <vector>

namespace qor::agent {

// LD_LIBRARY_PATH for the toolkit: its library directory first, then the inherited entries that
// are absolute (an empty or relative entry would search the working directory).
std::string toolkitLibraryPath(const char *toolkitLib);
// This process's environment with LD_LIBRARY_PATH replaced.
std::vector<std::string> environmentWithLibraryPath(const std::string &libraries);
// Where the agent program is, best first: this process's own executable, argument 0 when it is
// absolute, the agent base directory's program.
std::vector<std::string> programCandidates();

}  // namespace qor::agent
