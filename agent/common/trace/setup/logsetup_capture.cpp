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

// Appends one entry when it fits whole; a path is never cut.
void appendEntry(char *list, size_t listSize, const std::string &path) {
  std::string entry = " \"" + path + "\"";
  size_t used = strlen(list);
  if (used + entry.size() + 1 > listSize) {
    ZYL_TRACE_MIN(TRACE_START_STOP, "Capture list full, %s left out", path.c_str());
    return;
  }
  memcpy(list + used, entry.c_str(), entry.size() + 1);
}

void appendText(char *list, size_t listSize, const char *text) {
  size_t used = strlen(list);
  size_t length = strlen(text);
  if (used + length + 1 > listSize) return;
  memcpy(list + used, text, length + 1);
}

std::string directoryOf(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash != nullptr ? std::string(path, static_cast<size_t>(slash - path)) : path;
}

}  // namespace

void computeLoggerFiles(VxrObject *, char *list, int count, const char *path, const char *name) {
  qor::guardedVoid([&] {
    if (list == nullptr || path == nullptr || name == nullptr || count <= 0) return;
    std::string dir = directoryOf(path);
    appendEntry(list, kFilesToCopySize, dir + "/" + name + kLogExtension);
    for (int i = 1; i < count; ++i)
      appendEntry(list, kFilesToCopySize, dir + "/" + name + std::to_string(i) + kLogExtension);
  });
}

void computeDirFiles(const char *directory, char *list, int listSize) {
  qor::guardedVoid([&] {
    if (directory == nullptr || list == nullptr || listSize <= 0) return;
    List *names = createList(static_cast<int>(kDirEntrySize));
    if (names == nullptr) return;
    if (listDirectory(directory, names) == 1) {
      for (void *e = getNext(names, nullptr); e != nullptr; e = getNext(names, e)) {
        const char *name = static_cast<const char *>(e);
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        std::string path = std::string(directory) + "/" + name;
        if (path.size() >= kWalkPathSize) {
          ZYL_TRACE_MIN(TRACE_START_STOP, "Path too long for the capture list: %s", path.c_str());
          continue;
        }
        struct stat st;
        if (os().lstat(path.c_str(), &st) != 0) continue;
        // A symbolic link is an entry of its own, never a way into another directory.
        if (S_ISDIR(st.st_mode))
          computeDirFiles(path.c_str(), list, listSize);
        else
          appendEntry(list, static_cast<size_t>(listSize), path);
      }
    }
    deleteList(names);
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
    const char *trace = pernith_common_dir_for_trace;
    computeLoggerFiles(logger, filesToCopy, traceNumberOfFiles, trace, "trace");
    computeLoggerFiles(logger, filesToCopy, traceNumberOfFiles, trace, "trace_CLI");
    computeLoggerFiles(logger, filesToCopy, traceErrorNumberOfFiles, trace, "error");
    computeLoggerFiles(logger, filesToCopy, traceErrorNumberOfFiles, trace, "error_CLI");
    appendEntry(filesToCopy, kFilesToCopySize, std::string(cacheDir) + "/cmds.properties");
    appendEntry(filesToCopy, kFilesToCopySize, std::string(cacheDir) + "/agent.properties");
    if (scannerDir != nullptr)
      computeDirFiles(scannerDir, filesToCopy, static_cast<int>(kFilesToCopySize));
    const char *message = pernith_common_dir_for_message;
    if (consoleLogger != nullptr)
      computeLoggerFiles(logger, filesToCopy, messageNumberOfFiles, message, "msg_CLI");
    if (messageLogger != nullptr)
      computeLoggerFiles(logger, filesToCopy, messageNumberOfFiles, message, "msg");
    appendEntry(filesToCopy, kFilesToCopySize, qor::sysrootPath(kSubCapacityFile));
    if (uploadDir != nullptr)
      computeDirFiles(uploadDir, filesToCopy, static_cast<int>(kFilesToCopySize));
    appendText(filesToCopy, kFilesToCopySize, " ");
    if (extraList != nullptr) appendText(filesToCopy, kFilesToCopySize, extraList);
    // The handler copies what the list names when its trigger fires.
    VxrSetObjProp(handler, "filesToCopy", filesToCopy);
    VxrReleaseObject(logger);
    VxrReleaseObject(handler);
    return 0;
  });
}

const char *getFilesToCopy(void) { return filesToCopy; }

const char *getPernithCommonDirForFfdc(void) { return pernith_common_dir_for_ffdc; }
