// A snapshot of a directory tree (path, type, mode, size, CRC-32, link target) and the
// difference of two, so that a test can require a tree to be exactly as it was.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <string>

namespace oxa::test {

struct TreeEntry {
  char type = '?';    // 'f' file, 'd' directory, 'l' link, 'o' other
  unsigned mode = 0;  // permission bits with set-id and sticky bits
  uint64_t size = 0;
  uint32_t crc = 0;  // files only
  std::string link;  // links only: the target
  bool operator==(const TreeEntry &other) const;
};

// Relative paths ("" for the root itself) to their entries; links are not followed.
using TreeSnapshot = std::map<std::string, TreeEntry>;

// The tree below root; an absent root gives an empty snapshot.
TreeSnapshot snapshotTree(const std::string &root);
// One line per difference ("+ path ...", "- path ...", "~ path: before -> after"); "" when the
// two are the same.
std::string diffTrees(const TreeSnapshot &before, const TreeSnapshot &after);
// An entry as text, as the difference shows it.
std::string describe(const TreeEntry &entry);

}  // namespace oxa::test
