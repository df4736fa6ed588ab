// Files that a reader of outside input must refuse at once, made for the tests of such readers.
#pragma once

#include <string>
#include <vector>

namespace qor::test {

// The kinds, each with the reason a reader gives when it refuses one: a FIFO (an ordinary open
// of it would hang), a directory, a link to /dev/zero (read until memory runs out), a sparse
// file of 2 MiB ("too large").
struct HostileKind {
  const char *name;
  const char *reason;
};
const std::vector<HostileKind> &hostileKinds();
// Makes one at path (which must not exist yet); false when it cannot be made.
bool makeHostileFile(const char *kind, const std::string &path);

}  // namespace qor::test
