// A scratch directory for fuzz targets that need files: below $TMPDIR (else /tmp), named by the
// process, removed with everything in it at exit and, in the plain replay build, on a fatal
// signal; a directory that a crashed earlier run left is removed by the next run.
#pragma once

#include <string>

namespace qor::test {

// The directory (made on the first call; the process aborts when it cannot be made).
const std::string &fuzzScratchDir();

}  // namespace qor::test
