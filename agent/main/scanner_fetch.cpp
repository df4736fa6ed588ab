// Making a scanner file of a version present: found in its directory by its name, fetched from
// the server, or copied from a local directory.
#include <string.h>

#include <string>
#include <vector>

#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/main/params.h"
#include "agent/main/scanner_files.h"
#include "agent/net/http/service_exec.h"
#include "agent/net/net_limits.h"

namespace {

// Longest local directory accepted, measured after the trailing separators are gone: 511
// characters pass, 512 are refused.
constexpr size_t kLocalDirMax = 511;
// Tried in this order, so when both the zip and the xml of a version exist, the zip is taken.
constexpr const char *kLocalExtensions[] = {"zip", "xml", "gz"};

// The directory of a platform's catalogues: its name, but ZQ700 for "r9/XS"; "" for none.
std::string platformDir(const char *osName) {
  // The result must match the directory part of the keys in the kept files' table, or the clean-up
  // would not recognise the platform's catalogues.
  if (osName == nullptr) return "";
  return strcmp(osName, "r9/XS") == 0 ? "ZQ700" : osName;
}

// The scanner directory's folder for the platform, made when missing; false when logged.
bool targetDir(const std::string &platform, std::string *dir) {
  *dir = std::string(scannerDir) + "/" + platform;
  if (zyl_mkdir(dir->c_str()) == 0) return true;
  ZYL_ERROR(TRACE_INVENTORY, "Could not create %s directory.", dir->c_str());
  return false;
}

// Whether the directory holds the file of the type and version: the same prefix and the same
// version by the name's own reading, so 3.1 is never taken for 3.10.
bool present(const std::string &dir, int fileType, ZylVersion version) {
  char prefix[kFileNameTextSize];
  if (getDownloadedFileName(fileType, prefix) != 0) return false;
  std::vector<qor::sys::DirEntry> entries;
  // A directory that cannot be read counts as not holding the file, which makes updateScannerFile
  // obtain it again.
  if (qor::files::readDirectory(dir.c_str(), &entries) != 0) return false;
  for (const qor::sys::DirEntry &e : entries) {
    char entryPrefix[kScannerBaseNameSize];
    ZylVersion v;
    // The extension is not asked for, so a file of the right prefix and version counts whatever
    // its extension is.
    if (tokenizeScannerFilename(e.name.c_str(), entryPrefix, &v, nullptr) == 1 &&
        strcmp(entryPrefix, prefix) == 0 && cmpZylVersion(v, version) == 0)
      return true;
  }
  return false;
}

}  // namespace

ZylVersion updateScannerFile(int fileType, const char *localDir, const char *osName,
                             zyl_int64 fileHash, ZylVersion cached, ZylVersion announced,
                             zyl_int64 *hashOut) {
  return qor::guarded(cached, [&]() -> ZylVersion {
    std::string platform = platformDir(osName);
    // Equal versions alone do not prove that the file exists. With 3.1 cached and announced, a
    // file found on disk ends the work, and a missing one is obtained again; {0, 0} on both sides
    // means there is nothing to obtain. Different versions skip the directory search, even when
    // the announced one is lower.
    if (cmpZylVersion(cached, announced) == 0) {
      if (cached.major == 0 && cached.minor == 0) return cached;
      if (present(std::string(scannerDir) + "/" + platform, fileType, cached)) return cached;
    }
    // A local directory replaces the server altogether: if the copy fails, cached is returned and
    // no download is tried. *hashOut is not written on this path.
    if (localDir != nullptr)
      return updateScannerFileLocal(fileType, localDir, platform.c_str(), cached, announced);
    // Takes osName as given, not the directory name, because the download request uses the
    // platform's own name; the directory is worked out again inside. The announced version is not
    // passed on: the result is the version the download reports.
    return updateScannerFileRemote(fileType, osName, fileHash, cached, hashOut);
  });
}

ZylVersion updateScannerFileRemote(int fileType, const char *osName, zyl_int64 fileHash,
                                   ZylVersion cached, zyl_int64 *hashOut) {
  return qor::guarded(cached, [&]() -> ZylVersion {
    ZYL_TRACE_MID(TRACE_INVENTORY, "start of function");
    std::string dir;
    // Without a target directory no request is made.
    if (!targetDir(platformDir(osName), &dir)) return cached;
    ZylVersion received = cached;
    // Kept apart from received, so that whatever a failed download leaves there is never returned
    // as the present version.
    ZylVersion result = cached;
    if (zylDownloadFileFunction(fileType, osName, dir.c_str(), fileHash, cached, hashOut,
                                &received) == 1) {
      // Serves the trace only; it starts empty so that the trace has a valid string if the name
      // cannot be built.
      char base[kScannerBaseNameSize] = "";
      buildScannerFileBasename(base, fileType, received.major, received.minor);
      ZYL_TRACE_MIN(TRACE_INVENTORY, "Downloaded %s from server.", base);
      result = received;
    } else {
      ZYL_ERROR(TRACE_INVENTORY, "Could not download file of type %d from server.", fileType);
    }
    ZYL_TRACE_MID(TRACE_INVENTORY, "Exiting function.");
    return result;
  });
}

ZylVersion updateScannerFileLocal(int fileType, const char *localDir, const char *platform,
                                  ZylVersion cached, ZylVersion announced) {
  return qor::guarded(cached, [&]() -> ZylVersion {
    ZYL_TRACE_MID(TRACE_INVENTORY, "start of function");
    // A copy, since the separators are stripped in place.
    std::string local = localDir != nullptr ? localDir : "";
    stripOsSepChar(&local[0]);
    // stripOsSepChar writes terminators into the buffer but cannot change the string's size. For
    // "/opt/scan//" the size stays 11 while the text is 9 long; without the resize, the parts
    // appended below would sit behind the embedded terminators and c_str() would end before them.
    local.resize(strlen(local.c_str()));
    std::string plat = platform != nullptr ? platform : "";
    std::string target;
    if (!targetDir(plat, &target)) return cached;
    char base[kScannerBaseNameSize];
    // The name carries the announced version, so a local file of any other version is not picked
    // up.
    if (buildScannerFileBasename(base, fileType, announced.major, announced.minor) != 0) {
      ZYL_ERROR(TRACE_INVENTORY, "Could not build basename.");
      return cached;
    }
    if (local.size() > kLocalDirMax) {
      ZYL_ERROR(TRACE_INVENTORY, "Wrong source directory");
      return cached;
    }
    // Catalogues lie in a folder per platform, such as "/opt/scan/Linux"; configuration files lie
    // directly in the local directory.
    std::string source = plat.empty() ? local : local + "/" + plat;
    for (const char *ext : kLocalExtensions) {
      std::string name = std::string(base) + "." + ext;
      if (checkPath((source + "/" + name).c_str()) == 1) {
        // The first file found decides: if its copy fails, the remaining extensions are not tried.
        if (moveFile(target.c_str(), ("/" + name).c_str(), source.c_str()) != 0) {
          ZYL_ERROR(TRACE_INVENTORY, "Could not copy %s from %s to %s.", name.c_str(),
                    source.c_str(), target.c_str());
          return cached;
        }
        ZYL_TRACE_MIN(TRACE_INVENTORY, "Copied %s from %s.", name.c_str(), source.c_str());
        return announced;
      }
    }
    ZYL_ERROR(TRACE_INVENTORY, "File of type %d not found in %s. Supported extensions: %s",
              fileType, local.c_str(), "zip xml gz");
    ZYL_TRACE_MID(TRACE_INVENTORY, "Exiting function.");
    return cached;
  });
}
