// The failure-capture file list: the rotated logs, the caches, the scanner and upload files and
// the caller's extra files, each as a blank and a double-quoted path.
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "agent/common/trace/setup/logsetup.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/zyl_files.h"
#include "sysroot/sysroot.h"
#include "vexra/src/vxr_toolkit.h"

using qor::sys::os;

using namespace qor::logsetup;

char filesToCopy[kFilesToCopySize] = "";

namespace {

// Appends to the list while keeping its length, so that a directory of many thousand files costs
// one pass, not a scan of the whole list per file; what does not fit is counted and traced once
// when the list is done, not per file (a full upload directory would otherwise write megabytes
// of trace at every program start and rotate away the trace history).
class ListAppender {
 public:
  ListAppender(char *list, size_t size) : list_(list), size_(size), used_(strlen(list)) {}
  ListAppender(const ListAppender &) = delete;
  ListAppender &operator=(const ListAppender &) = delete;
  ~ListAppender() {
    if (!firstLeftOut_.empty())
      ZYL_TRACE_MIN(TRACE_START_STOP, "Capture list full, %s and what follows left out",
                    firstLeftOut_.c_str());
  }

  // One entry when it fits whole; a path is never cut.
  void entry(const std::string &path) {
    std::string entry = " \"" + path + "\"";
    if (!append(entry.c_str(), entry.size())) leftOut(path);
  }
  void text(const char *text) { append(text, strlen(text)); }

  void loggerFiles(int count, const char *path, const char *name);
  void dirFiles(const char *directory);

 private:
  void leftOut(const std::string &path) {
    if (firstLeftOut_.empty()) firstLeftOut_ = path;
  }
  // Whether no entry below the directory can fit any more: each is at least the directory, a
  // slash, one character and its blank and quotes. The rest of the walk is then skipped, not
  // looked at file by file.
  bool fullFor(const std::string &directory) const {
    return used_ + directory.size() + 6 > size_;
  }
  bool append(const char *text, size_t length) {
    if (used_ + length + 1 > size_) return false;
    memcpy(list_ + used_, text, length + 1);
    used_ += length;
    return true;
  }

  char *list_;
  size_t size_;
  size_t used_;
  std::string firstLeftOut_;
};

std::string directoryOf(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash != nullptr ? std::string(path, static_cast<size_t>(slash - path)) : path;
}

void ListAppender::loggerFiles(int count, const char *path, const char *name) {
  if (path == nullptr || name == nullptr || count <= 0) return;
  std::string dir = directoryOf(path);
  entry(dir + "/" + name + kLogExtension);
  for (int i = 1; i < count; ++i) entry(dir + "/" + name + std::to_string(i) + kLogExtension);
}

void ListAppender::dirFiles(const char *directory) {
  if (directory == nullptr) return;
  List *names = createList(static_cast<int>(kDirEntrySize));
  if (names == nullptr) return;
  if (listDirectory(directory, names) == 1) {
    const std::string dir = directory;
    for (void *e = getNext(names, nullptr); e != nullptr; e = getNext(names, e)) {
      const char *name = static_cast<const char *>(e);
      if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
      std::string path = dir + "/" + name;
      if (fullFor(dir)) {
        leftOut(path);
        break;
      }
      if (path.size() >= kWalkPathSize) {
        ZYL_TRACE_MIN(TRACE_START_STOP, "Path too long for the capture list: %s", path.c_str());
        continue;
      }
      struct stat st;
      if (os().lstat(path.c_str(), &st) != 0) continue;
      // A symbolic link is an entry of its own, never a way into another directory.
      if (S_ISDIR(st.st_mode))
        dirFiles(path.c_str());
      else
        entry(path);
    }
  }
  deleteList(names);
}

}  // namespace

void computeLoggerFiles(VxrObject *, char *list, int count, const char *path, const char *name) {
  qor::guardedVoid([&] {
    if (list == nullptr) return;
    ListAppender(list, kFilesToCopySize).loggerFiles(count, path, name);
  });
}

void computeDirFiles(const char *directory, char *list, int listSize) {
  qor::guardedVoid([&] {
    if (list == nullptr || listSize <= 0) return;
    ListAppender(list, static_cast<size_t>(listSize)).dirFiles(directory);
  });
}

int setFFDCProperties(const char *uploadDir, const char *scannerDir, const char *extraList) {
  return qor::guarded(1, [&]() -> int {
    filesToCopy[0] = '\0';
    VxrObject *handler = VxrGetObject(kFileCopyHandler, nullptr);
    if (handler == nullptr) return 1;
    VxrSetObjProp(handler, "baseDir", pernith_common_dir_for_ffdc);
    VxrObject *logger = VxrGetObject(ZYL_TRACE_LOGGER_PREFIX, nullptr);
    if (logger == nullptr) {
      VxrReleaseObject(handler);
      return 1;
    }
    {
      ListAppender list(filesToCopy, kFilesToCopySize);
      const char *trace = pernith_common_dir_for_trace;
      list.loggerFiles(traceNumberOfFiles, trace, "trace");
      list.loggerFiles(traceNumberOfFiles, trace, "trace_CLI");
      list.loggerFiles(traceErrorNumberOfFiles, trace, "error");
      list.loggerFiles(traceErrorNumberOfFiles, trace, "error_CLI");
      list.entry(std::string(cacheDir) + "/cmds.properties");
      list.entry(std::string(cacheDir) + "/agent.properties");
      list.dirFiles(scannerDir);
      const char *message = pernith_common_dir_for_message;
      if (consoleLogger != nullptr) list.loggerFiles(messageNumberOfFiles, message, "msg_CLI");
      if (messageLogger != nullptr) list.loggerFiles(messageNumberOfFiles, message, "msg");
      list.entry(qor::sysrootPath(kSubCapacityFile));
      list.dirFiles(uploadDir);
      list.text(" ");
      if (extraList != nullptr) list.text(extraList);
    }
    // The handler copies what the list names when its trigger fires.
    VxrSetObjProp(handler, "filesToCopy", filesToCopy);
    VxrReleaseObject(logger);
    VxrReleaseObject(handler);
    return 0;
  });
}

const char *getFilesToCopy(void) { return filesToCopy; }

const char *getPernithCommonDirForFfdc(void) { return pernith_common_dir_for_ffdc; }
