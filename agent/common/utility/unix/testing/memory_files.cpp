// The in-memory file system of the tests: a tree of nodes with the state a crash keeps beside the
// state seen now. Descriptors are numbered far above the system's, so a call on any other
// descriptor goes to the base table.
#include "agent/common/utility/unix/testing/memory_files.h"

#include <fcntl.h>
#include <limits.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace qor::sys {

namespace {
// Descriptor calls split on this number: below it they go to the base table, from it up they look
// in open_. 1 << 28 is 268435456, and nextFd_ starts there and only grows, so a closed number is
// not handed out again.
constexpr int kFirstFd = 1 << 28;
// The limit covers one whole path walk, not one component: the 41st link followed in a walk ends
// it with ELOOP, which is also how a cycle of links stops.
constexpr int kMaxLinks = 40;
constexpr unsigned long kBlockSize = 4096;
}  // namespace

// Each node keeps two views. Ordinary calls read and change data and entries; fsync copies them
// into synced and durable; a crash copies them back. Directories and descriptors share ownership
// of nodes, so a file that was unlinked stays readable and writable through descriptors still open
// on it.
struct MemoryFiles::Node {
  enum Type { kFile, kDirectory, kLink } type;
  uint64_t inode;
  mode_t mode;
  uid_t owner = 0;
  gid_t group = 0;
  // A link's target lives in data alone: synced is neither written nor restored for links, so a
  // link whose name survives a crash keeps its target.
  std::string data, synced;  // a file's content now and at its last fsync; a link's target
  // Both maps point to the same nodes. Copying one to the other fixes which names exist, not what
  // the named files contain; that needs an fsync of each file.
  std::map<std::string, std::shared_ptr<Node>> entries, durable;  // a directory's
};

// An open file description (shared by duplicated descriptors) and the descriptor flag.
struct MemoryFiles::Open {
  // The offset and status flags sit here rather than in Open, so descriptors made by dup move
  // together: reading 10 bytes through one makes the other continue at byte 10.
  struct Description {
    std::shared_ptr<Node> node;
    std::string path;
    int flags;
    off_t offset = 0;
  };
  std::shared_ptr<Description> description;
  bool closeOnExec;
};

// Where a path leads: the directory holding its last component, that component, and the node
// (NULL when missing); error is the errno of a failed walk.
struct MemoryFiles::Found {
  // When error is 0, either parent or node is set, or both. A null node therefore guarantees a
  // parent to create the entry in, and a null parent means the walk ended on a directory with no
  // name to change.
  std::shared_ptr<Node> parent;
  std::string name;
  std::shared_ptr<Node> node;
  int error = 0;
  std::string path;  // absolute, links resolved
};

namespace {

// Empty pieces are dropped, so "/a//b/" gives "a" and "b". The leading slash leaves no trace
// either, which makes "a" and "/a" the same path: relative paths start at the root.
std::vector<std::string> components(const std::string &path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// The inverse of components for resolved names: "a", "b" becomes "/a/b", and an empty list is the
// root, "/".
std::string joined(const std::vector<std::string> &names) {
  std::string path;
  for (const std::string &n : names) path += "/" + n;
  return path.empty() ? "/" : path;
}

// Sets errno and hands back the failure value in one expression. The template lets the same helper
// serve calls that return -1, a null pointer or MAP_FAILED.
template <class T>
T failed(int error, T value) {
  errno = error;
  return value;
}

}  // namespace

MemoryFiles::MemoryFiles(System &base) : Forwarding(base), nextFd_(kFirstFd) {
  root_ = std::make_shared<Node>();
  root_->type = Node::kDirectory;
  root_->inode = 1;
  root_->mode = 0755;
}

// Defined here, where Node and Open are complete types, because destroying the unique_ptr<Open>
// values in open_ needs the full definition.
MemoryFiles::~MemoryFiles() = default;

// Walks the path with a stack of components still to do. A link replaces itself on the stack with
// its target's components, so no recursion is needed. With a link /a/l to "../b", the path
// "/a/l/f" enters a, meets l, then handles "..", "b" and "f", and ends at "/b/f". With followLast
// false, a link in last place is returned itself.
MemoryFiles::Found MemoryFiles::find(const std::string &path, bool followLast) {
  if (path.empty()) return Found{nullptr, "", nullptr, ENOENT, ""};
  std::vector<std::string> todo = components(path);
  // Reversed so that the next component is at the back, where taking it off and pushing a link's
  // target are cheap.
  std::reverse(todo.begin(), todo.end());
  // dirs holds the nodes walked through and names their names. The root has no name, so dirs is
  // always one longer than names, and both must be pushed, popped and reset together.
  std::vector<std::shared_ptr<Node>> dirs{root_};
  std::vector<std::string> names;
  int links = 0;
  while (!todo.empty()) {
    std::string part = todo.back();
    todo.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      // At the root ".." stays where it is, so "/../a" is "/a".
      if (dirs.size() > 1) {
        dirs.pop_back();
        names.pop_back();
      }
      continue;
    }
    std::shared_ptr<Node> dir = dirs.back();
    // The check comes one step late on purpose: any node may be pushed on dirs, and a plain file
    // is refused only when a further component is looked up in it.
    if (dir->type != Node::kDirectory) return Found{nullptr, "", nullptr, ENOTDIR, ""};
    auto it = dir->entries.find(part);
    bool last = todo.empty();
    std::vector<std::string> here = names;
    here.push_back(part);
    if (it == dir->entries.end()) {
      // A missing last component is no error here. The caller gets the parent and the name, and
      // decides between creating the entry and reporting ENOENT.
      if (last) return Found{dir, part, nullptr, 0, joined(here)};
      return Found{nullptr, "", nullptr, ENOENT, ""};
    }
    std::shared_ptr<Node> node = it->second;
    if (node->type == Node::kLink && (!last || followLast)) {
      if (++links > kMaxLinks) return Found{nullptr, "", nullptr, ELOOP, ""};
      // An absolute target restarts from the root. A relative one goes on from the directory that
      // holds the link, since the link itself was never pushed on dirs.
      if (!node->data.empty() && node->data[0] == '/') {
        dirs.resize(1);
        names.clear();
      }
      std::vector<std::string> target = components(node->data);
      // Inserting the target back to front puts its first component on top of the stack, ahead of
      // what was left of the original path.
      todo.insert(todo.end(), target.rbegin(), target.rend());
      continue;
    }
    if (last) return Found{dir, part, node, 0, joined(here)};
    dirs.push_back(node);
    names.push_back(part);
  }
  // The path names a directory reached without a last component ("/", "a/..").
  return Found{nullptr, "", dirs.back(), 0, joined(names)};
}

// Turns a name relative to a directory descriptor into a full path for find. An unknown descriptor
// gives an empty string with errno already EBADF from descriptor, so callers just return -1. That
// includes the base table's directory descriptors, which are not in open_.
std::string MemoryFiles::absolute(int dirFd, const char *name) {
  if (name[0] == '/' || dirFd == AT_FDCWD) return name;
  Open *open = descriptor(dirFd);
  if (open == nullptr) return std::string();
  return open->description->path + "/" + name;
}

// The pointer belongs to open_ and holds only while lock_ is held and the entry is not erased.
MemoryFiles::Open *MemoryFiles::descriptor(int fd) {
  auto it = open_.find(fd);
  if (it == open_.end()) return failed<Open *>(EBADF, nullptr);
  return it->second.get();
}

// The flags that matter only during the open are stripped, so F_GETFL reports the access mode and
// status flags alone. O_CLOEXEC becomes a property of the descriptor instead of the shared
// description.
int MemoryFiles::newDescriptor(const std::shared_ptr<Node> &node, const std::string &path,
                               int flags) {
  auto description = std::make_shared<Open::Description>();
  description->node = node;
  description->path = path;
  description->flags = flags & ~(O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC);
  int fd = nextFd_++;
  open_[fd] = std::make_unique<Open>(Open{description, (flags & O_CLOEXEC) != 0});
  return fd;
}

// Expects lock_ to be held. All checks come before the truncation, so a refused open leaves
// existing content alone.
int MemoryFiles::openLocked(const std::string &path, int flags, mode_t mode) {
  Found found = find(path, (flags & O_NOFOLLOW) == 0);
  if (found.error != 0) return failed(found.error, -1);
  std::shared_ptr<Node> node = found.node;
  int access = flags & O_ACCMODE;
  if (node == nullptr) {
    if ((flags & O_CREAT) == 0 || found.parent == nullptr) return failed(ENOENT, -1);
    node = std::make_shared<Node>();
    node->type = Node::kFile;
    node->inode = nextInode_++;
    node->mode = mode & 07777;
    // The name goes into entries only. Until the directory is synced, a crash makes the new file
    // vanish, even if the file itself was synced.
    found.parent->entries[found.name] = node;
  } else if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    return failed(EEXIST, -1);
  } else if (node->type == Node::kLink) {
    // Reached only with O_NOFOLLOW, because find otherwise resolves a link in last place.
    return failed(ELOOP, -1);
  } else if (node->type == Node::kDirectory) {
    if (access != O_RDONLY) return failed(EISDIR, -1);
  } else if ((flags & O_DIRECTORY) != 0) {
    return failed(ENOTDIR, -1);
  }
  // synced is left as it was, so a crash after truncating and before the next fsync brings the old
  // content back. O_TRUNC on a read-only open has no effect.
  if ((flags & O_TRUNC) != 0 && access != O_RDONLY && node->type == Node::kFile) node->data.clear();
  return newDescriptor(node, found.path, flags);
}

int MemoryFiles::open(const char *path, int flags, mode_t mode) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return openLocked(path, flags, mode);
}

int MemoryFiles::openAt(int dirFd, const char *name, int flags, mode_t mode) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::string path = absolute(dirFd, name);
  if (path.empty()) return -1;
  return openLocked(path, flags, mode);
}

// Fills the template in place from a counter, so names are repeatable between runs: when the
// counter reaches 42, "/t/aXXXXXX" becomes "/t/a000042". O_EXCL makes a taken name fail with
// EEXIST, which moves on to the next number, up to 100 tries; any other error ends the search at
// once.
int MemoryFiles::openTemporary(char *pathTemplate, int flags) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  size_t length = strlen(pathTemplate);
  if (length < 6 || strcmp(pathTemplate + length - 6, "XXXXXX") != 0) return failed(EINVAL, -1);
  for (int tries = 0; tries < 100; ++tries) {
    // The size 7 is six digits and the terminating NUL. The remainder by 1000000 keeps the number
    // within six digits.
    snprintf(pathTemplate + length - 6, 7, "%06llu",
             static_cast<unsigned long long>(++temporaries_ % 1000000));
    int fd = openLocked(pathTemplate, O_RDWR | O_CREAT | O_EXCL | flags, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return failed(EEXIST, -1);
}

ssize_t MemoryFiles::read(int fd, void *buffer, size_t size) {
  if (fd < kFirstFd) return Forwarding::read(fd, buffer, size);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Open *open = descriptor(fd);
  if (open == nullptr) return -1;
  Open::Description &d = *open->description;
  if (d.node->type == Node::kDirectory) return failed(EISDIR, -1);
  if ((d.flags & O_ACCMODE) == O_WRONLY) return failed(EBADF, -1);
  size_t at = static_cast<size_t>(d.offset);
  // An offset at or past the end reads as end of file. The test also protects the subtraction
  // below, which is unsigned and would wrap.
  if (at >= d.node->data.size()) return 0;
  size_t n = std::min(size, d.node->data.size() - at);
  memcpy(buffer, d.node->data.data() + at, n);
  d.offset += static_cast<off_t>(n);
  return static_cast<ssize_t>(n);
}

ssize_t MemoryFiles::write(int fd, const void *data, size_t size) {
  if (fd < kFirstFd) return Forwarding::write(fd, data, size);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Open *open = descriptor(fd);
  if (open == nullptr) return -1;
  Open::Description &d = *open->description;
  if ((d.flags & O_ACCMODE) == O_RDONLY) return failed(EBADF, -1);
  std::string &content = d.node->data;
  // Append mode takes the current end at every write, so a seek or a write through another
  // descriptor in between cannot make it overwrite anything.
  if ((d.flags & O_APPEND) != 0) d.offset = static_cast<off_t>(content.size());
  size_t at = static_cast<size_t>(d.offset);
  // A write past the end fills the gap with zero bytes: with 3 bytes of content, offset 10 and
  // size 4, the content grows to 14 and bytes 3 to 9 are zero.
  if (content.size() < at + size) content.resize(at + size, '\0');
  content.replace(at, size, static_cast<const char *>(data), size);
  d.offset += static_cast<off_t>(size);
  return static_cast<ssize_t>(size);
}

// An unknown whence yields a base of -1 and so EINVAL. Positions beyond the end are allowed; the
// file grows only when something is written there.
off_t MemoryFiles::seek(int fd, off_t offset, int whence) {
  if (fd < kFirstFd) return Forwarding::seek(fd, offset, whence);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Open *open = descriptor(fd);
  if (open == nullptr) return -1;
  Open::Description &d = *open->description;
  off_t base = whence == SEEK_SET   ? 0
               : whence == SEEK_CUR ? d.offset
               : whence == SEEK_END ? static_cast<off_t>(d.node->data.size())
                                    : -1;
  if (base < 0 || base + offset < 0) return failed<off_t>(EINVAL, -1);
  d.offset = base + offset;
  return d.offset;
}

int MemoryFiles::close(int fd) {
  if (fd < kFirstFd) return Forwarding::close(fd);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Only this descriptor goes. The description lives on while a duplicate holds it, and the node
  // while a directory or a description does.
  return open_.erase(fd) == 1 ? 0 : failed(EBADF, -1);
}

// Makes the present state the one a crash returns to, for this one node. A new file needs two
// calls to survive whole: one on the file for its content and one on its directory for its name.
// With only the directory synced, the file comes back empty.
int MemoryFiles::fsync(int fd) {
  if (fd < kFirstFd) return Forwarding::fsync(fd);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Open *open = descriptor(fd);
  if (open == nullptr) return -1;
  Node &node = *open->description->node;
  if (node.type == Node::kDirectory)
    node.durable = node.entries;
  else
    node.synced = node.data;
  return 0;
}

// The copy shares the description, and with it offset and status flags, but starts with its own
// close-on-exec flag cleared.
int MemoryFiles::dup(int fd) {
  if (fd < kFirstFd) return Forwarding::dup(fd);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Open *open = descriptor(fd);
  if (open == nullptr) return -1;
  int copy = nextFd_++;
  open_[copy] = std::make_unique<Open>(Open{open->description, false});
  return copy;
}

int MemoryFiles::fcntl(int fd, int command, int argument) {
  if (fd < kFirstFd) return Forwarding::fcntl(fd, command, argument);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Open *open = descriptor(fd);
  if (open == nullptr) return -1;
  switch (command) {
    case F_GETFD:
      return open->closeOnExec ? FD_CLOEXEC : 0;
    case F_SETFD:
      open->closeOnExec = (argument & FD_CLOEXEC) != 0;
      return 0;
    case F_GETFL:
      return open->description->flags;
    case F_SETFL:
      // The access mode is fixed at open: those bits are kept from the old flags and masked out of
      // the argument.
      open->description->flags = (open->description->flags & O_ACCMODE) | (argument & ~O_ACCMODE);
      return 0;
    case F_DUPFD:
    case F_DUPFD_CLOEXEC: {
      // dup takes lock_ again while it is held here, which works because the mutex is recursive.
      int copy = dup(fd);
      open_[copy]->closeOnExec = command == F_DUPFD_CLOEXEC;
      return copy;
    }
    default:
      return failed(EINVAL, -1);
  }
}

namespace {

// Declared ahead because fstat and statLocked use it before its definition further down.
void describe(const MemoryFiles::Node &node, struct stat *info);

}  // namespace

int MemoryFiles::fstat(int fd, struct stat *info) {
  if (fd < kFirstFd) return Forwarding::fstat(fd, info);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Open *open = descriptor(fd);
  if (open == nullptr) return -1;
  describe(*open->description->node, info);
  return 0;
}

int MemoryFiles::statLocked(const std::string &path, struct stat *info, bool follow) {
  Found found = find(path, follow);
  if (found.error != 0) return failed(found.error, -1);
  if (found.node == nullptr) return failed(ENOENT, -1);
  describe(*found.node, info);
  return 0;
}

int MemoryFiles::stat(const char *path, struct stat *info) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return statLocked(path, info, true);
}

int MemoryFiles::lstat(const char *path, struct stat *info) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return statLocked(path, info, false);
}

int MemoryFiles::statAt(int dirFd, const char *name, struct stat *info, int flags) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::string path = absolute(dirFd, name);
  if (path.empty()) return -1;
  return statLocked(path, info, (flags & AT_SYMLINK_NOFOLLOW) == 0);
}

// The path is looked up only to report a missing one; the numbers are the same for the whole tree.
// Counts are in blocks of 4096 bytes, so 250 free blocks mean 1024000 free bytes.
int MemoryFiles::statvfs(const char *path, struct statvfs *info) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  struct stat ignored;
  if (statLocked(path, &ignored, true) != 0) return -1;
  memset(info, 0, sizeof *info);
  info->f_bsize = info->f_frsize = kBlockSize;
  info->f_blocks = blocks_;
  info->f_bfree = info->f_bavail = freeBlocks_;
  info->f_namemax = NAME_MAX;
  return 0;
}

int MemoryFiles::chmod(const char *path, mode_t mode) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Found found = find(path, true);
  if (found.error != 0 || found.node == nullptr)
    return failed(found.error ? found.error : ENOENT, -1);
  found.node->mode = mode & 07777;
  return 0;
}

int MemoryFiles::fchmod(int fd, mode_t mode) {
  if (fd < kFirstFd) return Forwarding::fchmod(fd, mode);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Open *open = descriptor(fd);
  if (open == nullptr) return -1;
  open->description->node->mode = mode & 07777;
  return 0;
}

int MemoryFiles::fchown(int fd, uid_t owner, gid_t group) {
  if (fd < kFirstFd) return Forwarding::fchown(fd, owner, group);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Open *open = descriptor(fd);
  if (open == nullptr) return -1;
  // An id of -1 means "leave unchanged", as in the system call, so owner and group can be set
  // separately.
  if (owner != static_cast<uid_t>(-1)) open->description->node->owner = owner;
  if (group != static_cast<gid_t>(-1)) open->description->node->group = group;
  return 0;
}

// Expects lock_ to be held. Links are moved or replaced themselves, not followed. Only entries
// change, so before an fsync a crash undoes the move; when the two parents differ, each must be
// synced for its own side of it.
int MemoryFiles::renameLocked(const std::string &from, const std::string &to, bool replace) {
  Found source = find(from, false);
  if (source.error != 0) return failed(source.error, -1);
  if (source.node == nullptr || source.parent == nullptr) return failed(ENOENT, -1);
  Found target = find(to, false);
  if (target.error != 0) return failed(target.error, -1);
  if (target.parent == nullptr) return failed(EBUSY, -1);
  // Must come before the checks on an existing target: renaming a node to itself succeeds without
  // change, even when replacing is not allowed.
  if (target.node == source.node) return 0;
  if (target.node != nullptr) {
    if (!replace) return failed(EEXIST, -1);
    bool sourceDir = source.node->type == Node::kDirectory;
    bool targetDir = target.node->type == Node::kDirectory;
    if (targetDir && !sourceDir) return failed(EISDIR, -1);
    if (sourceDir && !targetDir) return failed(ENOTDIR, -1);
    if (targetDir && !target.node->entries.empty()) return failed(ENOTEMPTY, -1);
  }
  // Keeps a directory from moving below itself, which would cut it off from the root. The added
  // slash limits the match to whole components: "/a" to "/a/b" is refused, while "/a" to "/ab" is
  // not.
  if (source.node->type == Node::kDirectory &&
      target.path.compare(0, source.path.size() + 1, source.path + "/") == 0)
    return failed(EINVAL, -1);
  std::shared_ptr<Node> node = source.node;
  source.parent->entries.erase(source.name);
  target.parent->entries[target.name] = node;
  return 0;
}

int MemoryFiles::rename(const char *from, const char *to) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return renameLocked(from, to, true);
}

int MemoryFiles::renameNoReplace(const char *from, const char *to) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return renameLocked(from, to, false);
}

// Expects lock_ to be held. The flag says which kind the caller wants removed, and the other kind
// is refused. A link counts as a non-directory and is removed without touching its target. A path
// with no last component, such as "/", gives EBUSY.
int MemoryFiles::removeLocked(const std::string &path, bool directory) {
  Found found = find(path, false);
  if (found.error != 0) return failed(found.error, -1);
  if (found.node == nullptr) return failed(ENOENT, -1);
  if (found.parent == nullptr) return failed(EBUSY, -1);
  bool isDir = found.node->type == Node::kDirectory;
  if (directory && !isDir) return failed(ENOTDIR, -1);
  if (!directory && isDir) return failed(EISDIR, -1);
  if (isDir && !found.node->entries.empty()) return failed(ENOTEMPTY, -1);
  found.parent->entries.erase(found.name);
  return 0;
}

int MemoryFiles::unlink(const char *path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return removeLocked(path, false);
}

int MemoryFiles::unlinkAt(int dirFd, const char *name, int flags) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::string path = absolute(dirFd, name);
  if (path.empty()) return -1;
  return removeLocked(path, (flags & AT_REMOVEDIR) != 0);
}

int MemoryFiles::mkdir(const char *path, mode_t mode) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Found found = find(path, false);
  if (found.error != 0) return failed(found.error, -1);
  if (found.node != nullptr) return failed(EEXIST, -1);
  auto node = std::make_shared<Node>();
  node->type = Node::kDirectory;
  node->inode = nextInode_++;
  node->mode = mode & 07777;
  // parent cannot be null here: find leaves it null without an error only when it also returns a
  // node, and that case has ended in EEXIST above.
  found.parent->entries[found.name] = node;
  return 0;
}

int MemoryFiles::rmdir(const char *path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return removeLocked(path, true);
}

int MemoryFiles::symlink(const char *target, const char *path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Found found = find(path, false);
  if (found.error != 0) return failed(found.error, -1);
  if (found.node != nullptr) return failed(EEXIST, -1);
  auto node = std::make_shared<Node>();
  node->type = Node::kLink;
  node->inode = nextInode_++;
  node->mode = 0777;
  // The target is stored unchecked and resolved at each walk, so it may name something that does
  // not exist yet.
  node->data = target;
  found.parent->entries[found.name] = node;
  return 0;
}

// resolved must have room for PATH_MAX bytes. The length test leaves space for the terminating
// NUL, which the copy includes.
char *MemoryFiles::realPath(const char *path, char *resolved) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Found found = find(path, true);
  if (found.error != 0) return failed<char *>(found.error, nullptr);
  if (found.node == nullptr) return failed<char *>(ENOENT, nullptr);
  if (found.path.size() >= PATH_MAX) return failed<char *>(ENAMETOOLONG, nullptr);
  memcpy(resolved, found.path.c_str(), found.path.size() + 1);
  return resolved;
}

int MemoryFiles::listDirectory(int dirFd, std::vector<DirEntry> *entries) {
  if (dirFd < kFirstFd) return Forwarding::listDirectory(dirFd, entries);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Open *open = descriptor(dirFd);
  if (open == nullptr) return -1;
  const Node &dir = *open->description->node;
  if (dir.type != Node::kDirectory) return failed(ENOTDIR, -1);
  // The entries map never holds "." and "..", so they are added by hand. Results are appended to
  // the caller's vector without clearing it, with the names in sorted order because the map is.
  entries->push_back(DirEntry{".", DT_DIR});
  entries->push_back(DirEntry{"..", DT_DIR});
  for (const auto &entry : dir.entries) {
    unsigned char type = entry.second->type == Node::kDirectory ? DT_DIR
                         : entry.second->type == Node::kLink    ? DT_LNK
                                                                : DT_REG;
    entries->push_back(DirEntry{entry.first, type});
  }
  return 0;
}

// Nodes have no pages to map, so a descriptor of this tree fails with ENODEV, while the base
// table's can still be mapped.
void *MemoryFiles::mapFile(int fd, size_t length, off_t offset, bool writable) {
  if (fd < kFirstFd) return Forwarding::mapFile(fd, length, offset, writable);
  return failed(ENODEV, MAP_FAILED);
}

// Needs no test for ownership: mapFile hands out only the base table's mappings.
int MemoryFiles::unmapFile(void *address, size_t length) {
  return Forwarding::unmapFile(address, length);
}

namespace {

// Puts back the durable names first and then descends through them, so nodes without a durable
// name are dropped rather than visited. Modes and owners have a single copy and stay as last set.
void restore(MemoryFiles::Node &dir) {
  dir.entries = dir.durable;
  for (auto &entry : dir.entries) {
    MemoryFiles::Node &node = *entry.second;
    if (node.type == MemoryFiles::Node::kDirectory)
      restore(node);
    else if (node.type == MemoryFiles::Node::kFile)
      node.data = node.synced;
  }
}

void describe(const MemoryFiles::Node &node, struct stat *info) {
  memset(info, 0, sizeof *info);
  mode_t type = node.type == MemoryFiles::Node::kDirectory ? S_IFDIR
                : node.type == MemoryFiles::Node::kLink    ? S_IFLNK
                                                           : S_IFREG;
  info->st_mode = type | node.mode;
  info->st_ino = node.inode;
  info->st_dev = 1;
  info->st_nlink = 1;
  info->st_uid = node.owner;
  info->st_gid = node.group;
  info->st_size = static_cast<off_t>(node.data.size());
  info->st_blksize = kBlockSize;
  // Counted in units of 512 bytes, rounded up, whatever st_blksize says: 513 bytes give (513 +
  // 511) / 512 = 2.
  info->st_blocks = static_cast<blkcnt_t>((node.data.size() + 511) / 512);
}

}  // namespace

// Descriptors from before the crash are forgotten, so using one afterwards fails with EBADF.
void MemoryFiles::crash() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  restore(*root_);
  open_.clear();
}

// Plants a file as if it had long been on disk: the content counts as synced and every name on the
// way as durable, so it survives a crash without any fsync. Missing parents are created with mode
// 0755. The path must have at least one component, and it is taken literally: links and ".." are
// not resolved.
void MemoryFiles::put(const std::string &path, const std::string &content, mode_t mode) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::vector<std::string> parts = components(path);
  std::shared_ptr<Node> dir = root_;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // A reference into the map, so assigning to next fills the directory's entry directly.
    std::shared_ptr<Node> &next = dir->entries[parts[i]];
    if (next == nullptr) {
      next = std::make_shared<Node>();
      next->type = Node::kDirectory;
      next->inode = nextInode_++;
      next->mode = 0755;
    }
    dir->durable[parts[i]] = next;
    dir = next;
  }
  // A fresh node replaces an earlier one of that name; descriptors already open keep the old node
  // and its content.
  auto node = std::make_shared<Node>();
  node->type = Node::kFile;
  node->inode = nextInode_++;
  node->mode = mode;
  node->data = node->synced = content;
  dir->entries[parts.back()] = node;
  dir->durable[parts.back()] = node;
}

// Does not follow a link in last place, so a dangling link exists, while content follows it and
// returns an empty string.
bool MemoryFiles::exists(const std::string &path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Found found = find(path, false);
  return found.error == 0 && found.node != nullptr;
}

std::string MemoryFiles::content(const std::string &path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Found found = find(path, true);
  return found.error == 0 && found.node != nullptr ? found.node->data : std::string();
}

void MemoryFiles::setSpace(uint64_t blocks, uint64_t freeBlocks) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  blocks_ = blocks;
  freeBlocks_ = freeBlocks;
}

// Counts descriptors, not files, so duplicates count separately; a test can compare it before and
// after to find a descriptor left open.
size_t MemoryFiles::openCount() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return open_.size();
}

}  // namespace qor::sys
