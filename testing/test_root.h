// Helpers every test program gets: its private system root, and keys and ports of its own so
// that tests can run in parallel.
#pragma once

#include <sys/types.h>

#include <string>

namespace qor::test {

// The temporary directory that stands in for "/" in this test process (also in $QOR_SYSROOT).
const std::string &root();

// root() + path; the parent directories of the path are created.
std::string rootFile(const std::string &absolutePath);

// A System V IPC key that no other test process of this run uses.
key_t uniqueIpcKey();

// A loopback TCP port that was free when asked for.
int freeTcpPort();

// Writes text to path, creating parent directories; aborts the test on failure.
void writeFile(const std::string &path, const std::string &text);

// The whole content of a file, or "" when it can't be read.
std::string readFile(const std::string &path);

// Creates a directory and its parents.
void makeDirs(const std::string &path);

}  // namespace qor::test
