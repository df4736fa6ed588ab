// The outside installer stand-in: unpacking, the registry file, and the configurator's run.
#include "platform/oxa_installer/outside_installer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <memory>

#include "scanner/installer/file_ops.h"
#include "scanner/installer/unix/oxa_fs.h"
#include "scanner/installer/zip_file.h"

namespace oxa::outside {

namespace {

// The file operations go through the tools' shared platform layer.
oxa::sys::FileSystem &fs() { return oxa::sys::systemFileSystem(); }

// Creates each missing level from the top down: "/a/b" checks "/a", then "/a/b". The search starts
// at 1 to pass over a leading slash, and the last round, where no slash is found, handles the full
// path. Existing levels are left as they are, and an empty path succeeds without doing anything.
bool makeDirectories(const std::string &path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string level = path.substr(0, slash);
    if (!level.empty() && !oxa::sys::pathExists(level) && fs().makeDirectory(level, 0755) != 0) {
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

// Expects the name relative to the home, with the archive prefix already removed. "bin/x" gives
// 0755, "install/a.sh" 0750, but "install/a.txt" and "lib/a.sh" 0644.
mode_t fileMode(const std::string &rest) {
  if (rest.rfind("bin/", 0) == 0) return 0755;
  if (rest.rfind("install/", 0) == 0 && rest.size() > 3 && rest.compare(rest.size() - 3, 3, ".sh") == 0) {
    return 0750;
  }
  return 0644;
}

bool writeMember(const oxa::ZipFile &zip, const oxa::ZipEntry &entry, const std::string &path,
                 mode_t mode) {
  std::unique_ptr<oxa::InputStream> in = zip.getEntryStream(&entry);
  if (!in) return false;
  int fd = fs().createFile(path, mode, false, nullptr);
  if (fd < 0) return false;
  bool ok = true;
  char block[4096];
  while (ok) {
    long n = in->read(block, sizeof block);
    if (n == 0) break;
    // A negative count is a read error and ends the loop through ok; zero has already left it as
    // the normal end of the member.
    ok = n > 0 && fs().writeAll(fd, block, static_cast<size_t>(n)) == 0;
  }
  // The close comes first in the expression so that the descriptor is released even when copying
  // failed, and an error reported on closing also fails the member.
  return fs().closeWritten(fd) == 0 && ok;
}

// The monotonic clock is not moved by changes of the system time, so a deadline computed from it
// stays correct.
long long nowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// An archive without entries counts as unreadable. One whose names all miss the prefix still
// succeeds and leaves just the home directory. On failure the members unpacked so far stay, and
// error must not be null.
bool OutsideInstaller::unpack(const std::string &archive, const std::string &prefix,
                              const std::string &home, std::string *error) const {
  oxa::ZipFile zip(archive);
  if (zip.entries().empty()) {
    *error = "no members in " + archive;
    return false;
  }
  if (!makeDirectories(home)) {
    *error = "cannot create " + home;
    return false;
  }
  for (const oxa::ZipEntry &entry : zip.entries()) {
    if (entry.name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = entry.name.substr(prefix.size());
    // The entry for the prefix directory itself leaves nothing after the cut, and home already
    // exists.
    if (rest.empty()) continue;
    std::string path = home + "/" + rest;
    bool isDirectory = rest.back() == '/';
    // A name ending in a slash is a directory entry and loses that slash; for a file the parent is
    // taken. Parents are created for each file because an archive need not list its directories:
    // "bin/x" alone still creates home/bin.
    std::string directory = isDirectory ? path.substr(0, path.size() - 1)
                                        : path.substr(0, path.rfind('/'));
    if (!makeDirectories(directory)) {
      *error = "cannot create " + directory;
      return false;
    }
    if (!isDirectory && !writeMember(zip, entry, path, fileMode(rest))) {
      *error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

bool OutsideInstaller::writeRegistry(const std::string &path, const Registry &r) const {
  // A bare file name has no directory to create, and a slash at position 0 means the root, which
  // needs none either.
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash))) {
    return false;
  }
  std::string text = "OXA_Version = " + r.version + "\nOXA_BuildDate = " + r.buildDate +
                     "\nOXA_HomeDirectory = " + r.homeDirectory + "\nOXA_Exploiters = " +
                     r.exploiters + "\nOXA_ConfigRootDirectory = " + r.configRootDirectory + "\n";
  return oxa::writeNewContent(fs(), path, text, 0644) == oxa::kFileOpOk;
}

void OutsideInstaller::removeRegistry(const std::string &path) const { (void)fs().remove(path); }

// Collects the program's output through a pipe until end of file or the deadline, then reaps it.
// exitStatus keeps its -1 if the pipe or fork fails, the time runs out, or a signal ends the
// program.
RunResult OutsideInstaller::run(const std::vector<std::string> &options, int timeoutMs) const {
  RunResult result;
  int out[2];
  // Close-on-exec keeps the pipe's own descriptors out of the program. The copies that dup2 makes
  // as 1 and 2 do not carry the flag and so survive execv.
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  std::vector<std::string> words = {program_};
  words.insert(words.end(), options.begin(), options.end());
  std::vector<char *> argv;
  // argv points into the strings of words, which therefore must not be changed or grown from here
  // on.
  for (std::string &w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    execv(program_.c_str(), argv.data());
    // A failed execv shows up as exit status 127. _exit avoids running the parent's exit handlers
    // and flushing its buffers a second time in the child.
    _exit(127);
  }
  // While the parent held this end open, read would never report end of file and each run would
  // last until the deadline.
  close(out[1]);
  long long deadline = nowMs() + timeoutMs;
  bool timedOut = false;
  for (;;) {
    // Recomputed in each round, so output arriving in small pieces cannot extend the total time.
    long long left = deadline - nowMs();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    struct pollfd p = {out[0], POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // Nothing to read: the top of the loop decides whether the time is over.
    if (ready <= 0) continue;
    char block[4096];
    ssize_t n = read(out[0], block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(block, static_cast<size_t>(n));
  }
  close(out[0]);
  // Must come before waitpid, which would otherwise wait for a program that may never end.
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!timedOut && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}

}  // namespace oxa::outside
