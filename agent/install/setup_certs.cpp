// Placement of the agent's own certificate and the server's certificate into the agent keystore,
// with the shipped copies removed from the install media once placed.
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/install/lib/install_files.h"
#include "agent/install/response_file.h"
#include "agent/install/setup_files.h"

using namespace qor::setup;
using qor::sys::os;

namespace {

// Makes a keystore directory (and its missing parents) for the agent's user alone.
bool makeKeystoreDir(const char *dir) {
  char path[kParamSize];
  if (!joinPath(path, dir, "")) return false;
  int rc = mkdir_p(path, kKeystoreDirMode);
  if (rc == ZYL_DIR_CREATED || rc == ZYL_DIR_EXISTED) return true;
  ZYL_ERROR(TRACE_INSTALL, "Error: cannot create directory %s (errno=%d)", dir, errno);
  return false;
}

bool sameFile(const char *a, const char *b) {
  struct stat sa, sb;
  return os().stat(a, &sa) == 0 && os().stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Whether path lies below the directory the install media's default files came from: only
// those copies are the tool's to remove.
bool belowInstallMedia(const char *path) {
  char file[PATH_MAX], media[PATH_MAX];
  if (inst_params.temp_dir[0] == '\0' || os().realPath(path, file) == nullptr ||
      os().realPath(inst_params.temp_dir, media) == nullptr)
    return false;
  size_t n = strlen(media);
  return strncmp(file, media, n) == 0 && (file[n] == '/' || media[n - 1] == '/');
}

// Copies one certificate into the keystore; the shipped source goes once it is placed. 0, or
// SETUP_FILES_COPY_FAILED.
int placeCertificate(const char *source, const char *destination, const char *dir,
                     bool privateKey) {
  if (destination[0] == '\0' || !makeKeystoreDir(certdir) || !makeKeystoreDir(dir)) {
    ZYL_ERROR(TRACE_INSTALL, "Error copying file %s to %s", source, destination);
    return SETUP_FILES_COPY_FAILED;
  }
  if (sameFile(source, destination)) {
    ZYL_TRACE_MIN(TRACE_INSTALL, "File %s is already in place as %s", source, destination);
    return 0;
  }
  int rc = privateKey ? copyFileWithMode(source, destination, kPrivateCertMode)
                      : copyFile(source, destination);
  if (rc != 0) {
    ZYL_ERROR(TRACE_INSTALL, "Error copying file %s to %s", source, destination);
    return SETUP_FILES_COPY_FAILED;
  }
  ZYL_TRACE_MIN(TRACE_INSTALL, "Copying file %s to %s ... successful", source, destination);
  if (!belowInstallMedia(source)) {
    ZYL_TRACE_MIN(TRACE_INSTALL, "File %s is kept: it is not below %s", source,
                  inst_params.temp_dir);
  } else if (zyl_fremove(source) != 0) {
    ZYL_TRACE_MIN(TRACE_INSTALL, "Warning: failed to remove file: %s", source);
  }
  return 0;
}

}  // namespace

int copyAgentFilesNew(void) {
  if (inst_srcfiles[kAgentCertEntry][0] != '\0') {
    int rc = placeCertificate(inst_srcfiles[kAgentCertEntry], inst_destfiles[kAgentCertEntry],
                              privatedir, true);
    if (rc != 0) return rc;
  }
  if (inst_srcfiles[kServerCertEntry][0] == '\0') return 0;
  return placeCertificate(inst_srcfiles[kServerCertEntry], inst_destfiles[kServerCertEntry],
                          certdir, false);
}
