// The catalogue list of a software scan: every minor version of each platform's current major
// version, newest first, with a missing catalogue repaired in the stored versions.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "agent/cache/prop_cache.h"
#include "agent/common/scan/scan_internal.h"
#include "agent/common/scan/scan_limits.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/guarded.h"

namespace {

constexpr const char *kLocalPlatforms[] = {"Solaris"};
constexpr const char *kRemotePlatforms[] = {"Solaris", "Solaris", "ULX", "HPUX", "Linux"};
constexpr mode_t kListFileMode = 0644;

enum class Step { kNext, kStop };

// Writes the catalogues of one platform; a failure makes *result -1 and says whether to go on.
Step listPlatform(FILE *file, const char *platform, int *result) {
  zyl_int64 major = 0, minor = 0;
  int majorId = getCatalogMajorVersionCacheID(platform);
  int minorId = getCatalogMinorVersionCacheID(platform);
  if (getAgentCacheIntValue(majorId, &major) != 0 || getAgentCacheIntValue(minorId, &minor) != 0) {
    ZYL_ERROR(TRACE_INVENTORY, "ERROR calling getAgentCacheIntValue()");
    *result = -1;
    return Step::kStop;
  }
  if (major == 0) {
    ZYL_ERROR(TRACE_INVENTORY, "ERROR catalog major version is 0 - no catalog");
    *result = -1;
    return Step::kStop;
  }
  for (zyl_int64 m = minor; m >= 0; --m) {
    char path[kScanPathSize];
    if (createCatalogFilePath(platform, major, m, path, sizeof path) != 0) {
      ZYL_ERROR(TRACE_INVENTORY, "ERROR creating catalog file path for catalog version %d.%d",
                static_cast<int>(major), static_cast<int>(m));
      *result = -1;
      return Step::kNext;
    }
    if (fileExists(path)) {
      fprintf(file, "%s\n", path);
      continue;
    }
    // The newest catalogue that is there becomes the stored version, so the next list holds
    // only files that exist.
    ZYL_ERROR(TRACE_INVENTORY, "Error: file %s does not exist!", path);
    if (m > 0) {
      setAgentCacheIntValue(minorId, m - 1);
    } else {
      setAgentCacheIntValue(majorId, 0);
      setAgentCacheIntValue(minorId, 0);
    }
    writeAllToAgentCache();
    *result = -1;
    return Step::kNext;
  }
  return Step::kNext;
}

}  // namespace

int createFileWithCatalogPaths(int scanType) {
  return qor::guarded(-1, [&]() -> int {
    std::string listPath;
    if ((scanType != SCAN_LOCAL_SW && scanType != SCAN_REMOTE_SW) ||
        !qor::scan::inputFile(scanType, &listPath)) {
      ZYL_ERROR(TRACE_INVENTORY, "ERROR - failed to retrieve input file path for SW scan");
      return -1;
    }
    FILE *file = qor::files::openStream(listPath.c_str(), "we", kListFileMode);
    if (file == nullptr) {
      ZYL_ERROR(TRACE_INVENTORY, "ERROR - creating the %s file, errno = %d", listPath.c_str(),
                errno);
      return -1;
    }
    const char *const *platforms = scanType == SCAN_LOCAL_SW ? kLocalPlatforms : kRemotePlatforms;
    int count = scanType == SCAN_LOCAL_SW ? 1 : 5;
    int result = 0;
    // From the last entry to the first; a "Solaris" other than the first one is left out.
    for (int i = count - 1; i >= 0; --i) {
      if (i > 0 && strcmp(platforms[i], "Solaris") == 0) continue;
      if (listPlatform(file, platforms[i], &result) == Step::kStop) break;
    }
    bool failed = ferror(file) != 0;
    if (fclose(file) != 0 || failed) {
      ZYL_ERROR(TRACE_INVENTORY, "ERROR - closing the %s file", listPath.c_str());
      return -1;
    }
    return result;
  });
}
