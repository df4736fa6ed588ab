// The product family's common log directory: its shared file log.properties, the log tree below
// it, the free-space check, and the directory maker they use.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/configuration/dirs/dirs_limits.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/prop_list.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/zyl_files.h"
#include "sysroot/sysroot.h"

using qor::sys::os;

using namespace qor::dirs;

namespace {

std::string commonCfgDir() { return qor::sysrootPath(kCommonCfgDir); }
std::string commonCfgFile() { return commonCfgDir() + "/" + kCommonCfgFile; }
// The default directory as the system sees it, below the system root.
std::string defaultCommonDir() { return qor::sysrootPath(kDefaultCommonDir); }

bool exists(const std::string &path) {
  struct stat st;
  return os().stat(path.c_str(), &st) == 0;
}

bool setBuffer(char *buffer, const std::string &text) {
  if (text.size() >= kCommonDirSize) return false;
  memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// The value of the first line whose key is exactly the common-directory key: 0 found and
// usable, 1 the file holds no usable line, -1 it cannot be opened or read.
int readCommonDirLine(const std::string &path, std::string *value) {
  qor::files::Refusal refusal;
  FILE *file = qor::files::openReadStream(path.c_str(), kCommonCfgFileMax, &refusal);
  if (file == nullptr) {
    if (refusal != qor::files::Refusal::kNone)
      ZYL_ERROR(TRACE_INSTALL, "cannot read %s: %s", path.c_str(),
                qor::files::refusalText(refusal));
    return -1;
  }
  char *line = nullptr;
  size_t capacity = 0;
  int result = 1;
  for (;;) {
    if (getline(&line, &capacity, file) < 0) {
      // A failed read is no end of the file.
      if (!feof(file)) {
        ZYL_ERROR(TRACE_INSTALL, "cannot read %s (%d)", path.c_str(), errno);
        result = -1;
      }
      break;
    }
    trimString(line);
    char *equals = strchr(line, '=');
    std::string name = equals != nullptr ? std::string(line, equals - line) : std::string(line);
    trimString(name.data());
    name.resize(strlen(name.c_str()));
    if (name != kCommonDirKey) continue;
    // The first line of the key decides, also when it is unusable.
    if (equals != nullptr && strlen(line) <= kCommonLineMax) {
      char *text = equals + 1;
      trimString(text);
      if (strlen(text) < kCommonDirSize) {
        *value = text;
        result = 0;
      }
    }
    break;
  }
  free(line);
  fclose(file);
  return result;
}

}  // namespace

int OpenLogPropFile(char *buffer) {
  return qor::guarded(ZYL_COMMON_FILE_FAILED, [&]() -> int {
    if (buffer == nullptr) return ZYL_COMMON_FILE_FAILED;
    memset(buffer, 0, kCommonDirSize);
    std::string value;
    if (readCommonDirLine(commonCfgFile(), &value) != 0) return ZYL_COMMON_FILE_FAILED;
    return setBuffer(buffer, value) ? 0 : ZYL_COMMON_FILE_FAILED;
  });
}

int CreateLogPropFile(char *buffer) {
  return qor::guarded(ZYL_COMMON_FILE_FAILED, [&]() -> int {
    if (buffer == nullptr) return ZYL_COMMON_FILE_FAILED;
    memset(buffer, 0, kCommonDirSize);
    std::string dir = commonCfgDir();
    if (!exists(dir)) {
      std::string path = dir;
      int rc = mkdir_p(path.data(), kCommonDirMode);
      if (rc != ZYL_DIR_CREATED && rc != ZYL_DIR_EXISTED) return ZYL_COMMON_FILE_FAILED;
    }
    std::string file = commonCfgFile();
    std::string common = defaultCommonDir();
    std::string line = std::string(kCommonDirKey) + "=" + common;
    qor::files::ReplaceOptions options;
    options.newFileMode = kCommonFileMode;
    options.keepMode = false;
    if (qor::files::replaceWholeFile(file, line, options, nullptr) < 0)
      return ZYL_COMMON_FILE_FAILED;
    return setBuffer(buffer, common) ? 0 : ZYL_COMMON_FILE_FAILED;
  });
}

int CreateCommonDirs(const char *commonDir) {
  return qor::guarded(ZYL_DIR_FAILED, [&]() -> int {
    if (commonDir == nullptr) return ZYL_DIR_FAILED;
    for (const char *sub : kLogTree) {
      std::string path = std::string(commonDir) + "/" + sub;
      if (exists(path)) continue;
      if (mkdir_p(path.data(), kCommonDirMode) == ZYL_DIR_FAILED) return ZYL_DIR_FAILED;
    }
    return 0;
  });
}

int CheckCommonSpace(const char *path) {
  if (path == nullptr) return ZYL_COMMON_NO_SPACE;
  struct statvfs info;
  int rc = os().statvfs(path, &info);
  if (rc != 0 || info.f_frsize == 0) return ZYL_COMMON_NO_SPACE;
  // All free blocks count, those kept for the superuser too.
  unsigned long long needed = kCommonFreeBytes / info.f_frsize;
  return static_cast<unsigned long long>(info.f_bfree) < needed ? ZYL_COMMON_NO_SPACE : 0;
}

int PernithCommonDir(char *buffer) {
  return qor::guarded(ZYL_COMMON_FILE_FAILED, [&]() -> int {
    if (buffer == nullptr) return ZYL_COMMON_FILE_FAILED;
    if (OpenLogPropFile(buffer) != 0) {
      std::string file = commonCfgFile();
      if (exists(file)) {
        // Another program of the family owns this file too: it is never rewritten here.
        setBuffer(buffer, defaultCommonDir());
        ZYL_TRACE_MIN(TRACE_INSTALL,
                      "The file %s gives no usable pernith_common_dir value - using %s",
                      file.c_str(), buffer);
      } else if (CreateLogPropFile(buffer) != 0) {
        return ZYL_COMMON_FILE_FAILED;
      }
    }
    int rc = CreateCommonDirs(buffer);
    if (rc != 0) return rc;
    return CheckCommonSpace(buffer);
  });
}

int mkdir_p(char *path, mode_t mode) {
  return qor::guarded(ZYL_DIR_FAILED, [&]() -> int {
    if (path == nullptr || path[0] == '\0') return ZYL_DIR_FAILED;
    if (os().mkdir(path, mode) == 0)
      return os().chmod(path, mode) == 0 ? ZYL_DIR_CREATED : ZYL_DIR_FAILED;
    if (errno == EEXIST) return ZYL_DIR_EXISTED;
    if (errno != ENOENT) return ZYL_DIR_FAILED;
    size_t length = strlen(path);
    while (length > 0 && path[length - 1] == '/') path[--length] = '\0';
    char *slash = strrchr(path, '/');
    if (slash == nullptr || slash == path) return ZYL_DIR_FAILED;
    std::string parent(path, static_cast<size_t>(slash - path));
    // A parent that another process made meanwhile is as good as one made here.
    int rc = mkdir_p(parent.data(), mode);
    if (rc != ZYL_DIR_CREATED && rc != ZYL_DIR_EXISTED) return ZYL_DIR_FAILED;
    if (os().mkdir(path, mode) != 0) return errno == EEXIST ? ZYL_DIR_EXISTED : ZYL_DIR_FAILED;
    return os().chmod(path, mode) == 0 ? ZYL_DIR_CREATED : ZYL_DIR_FAILED;
  });
}
