// Tree snapshots for tests.
#include "scanner/installer/testing/tree_snapshot.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace oxa::test {

namespace fs = std::filesystem;

// Reads a directory tree into a map of entries and turns the difference of two such maps into
// text, which is empty when the maps are equal. entryOf examines one path without following a
// link, and snapshotTree calls it for the root and then for what it finds below. diffTrees pairs
// entries by key, compares them with this operator and prints them through describe.
bool TreeEntry::operator==(const TreeEntry &other) const {
  return type == other.type && mode == other.mode && size == other.size && crc == other.crc &&
         link == other.link;
}

namespace {

TreeEntry entryOf(const fs::path &path) {
  TreeEntry entry;
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  entry.mode = static_cast<unsigned>(status.permissions()) & 07777;
  switch (status.type()) {
    case fs::file_type::regular: {
      entry.type = 'f';
      std::ifstream in(path, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      entry.size = bytes.size();
      // File content is kept only as its size and CRC-32, so a change of equal length normally
      // still shows.
      entry.crc = static_cast<uint32_t>(
          crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), bytes.size()));
      break;
    }
    case fs::file_type::directory: entry.type = 'd'; break;
    case fs::file_type::symlink:
      entry.type = 'l';
      // Links are compared by their target alone, so their own permission bits are dropped.
      entry.mode = 0;
      entry.link = fs::read_symlink(path, ec).string();
      break;
    default: entry.type = 'o'; break;
  }
  return entry;
}

}  // namespace

TreeSnapshot snapshotTree(const std::string &root) {
  TreeSnapshot snapshot;
  std::error_code ec;
  // symlink_status looks at the root itself, so a root that is a dangling link counts as present
  // and gives one entry.
  if (!fs::exists(fs::symlink_status(root, ec))) return snapshot;
  snapshot[""] = entryOf(root);
  if (snapshot[""].type != 'd') return snapshot;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    snapshot[fs::relative(it->path(), root, ec).string()] = entryOf(it->path());
  }
  return snapshot;
}

std::string describe(const TreeEntry &entry) {
  std::ostringstream out;
  // The mode prints in octal; std::dec then sets the stream back so that the size prints in
  // decimal.
  out << entry.type << " mode " << std::oct << entry.mode << std::dec;
  if (entry.type == 'f') out << " size " << entry.size << " crc " << std::hex << entry.crc;
  if (entry.type == 'l') out << " -> " << entry.link;
  return out.str();
}

std::string diffTrees(const TreeSnapshot &before, const TreeSnapshot &after) {
  std::string out;
  for (const auto &[path, entry] : before) {
    auto it = after.find(path);
    if (it == after.end()) {
      out += "- " + path + " " + describe(entry) + "\n";
    } else if (!(it->second == entry)) {
      out += "~ " + path + ": " + describe(entry) + " -> " + describe(it->second) + "\n";
    }
  }
  for (const auto &[path, entry] : after) {
    if (before.find(path) == before.end()) out += "+ " + path + " " + describe(entry) + "\n";
  }
  return out;
}

}  // namespace oxa::test
