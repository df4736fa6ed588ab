// The names of the scanner files, which carry their versions, and the clean-up that removes the
// files whose version the agent cache no longer holds.
#include "agent/main/scanner_files.h"

#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "agent/cache/prop_cache.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/net/http/service_exec.h"
#include "agent/net/net_limits.h"

namespace {

using qor::sys::os;

// The kept files' table: the configuration files by their prefix, the catalogues by their
// platform directory and prefix.
const ParamIdPair *keptFiles(int *count) {
  // A key is what isScannerFileAllowed builds: the subdirectory with its leading slash, a slash,
  // and the file name up to its first digit. A file directly in the scanner directory has the bare
  // prefix. Files that match no row are kept, so a new kind of file is not cleaned up until it has
  // a row here.
  static const ParamIdPair rows[] = {
      makeParamIdPair("qor_hw_config_", HW_SCAN_CONFIG_VERSION_ID, -1),
      makeParamIdPair("qor_fullhw_config_", FULL_HW_SCAN_CONFIG_VERSION_ID, -1),
      makeParamIdPair("qor_local_sw_config_", SW_SCAN_CONFIG_VERSION_ID, -1),
      makeParamIdPair("qor_remote_sw_config_", REMOTE_SW_SCAN_CONFIG_VERSION_ID, -1),
      makeParamIdPair("qor_use_config_", USE_SIGNATURES_VERSION_ID, -1),
      makeParamIdPair("/Windows/catalog_", CATALOG_MAJOR_VERSION_WINDOWS_ID,
                      CATALOG_MINOR_VERSION_WINDOWS_ID),
      makeParamIdPair("/Solaris/catalog_", CATALOG_MAJOR_VERSION_SOLARIS_ID,
                      CATALOG_MINOR_VERSION_SOLARIS_ID),
      makeParamIdPair("/ULX/catalog_", CATALOG_MAJOR_VERSION_ULX_ID, CATALOG_MINOR_VERSION_ULX_ID),
      makeParamIdPair("/HPUX/catalog_", CATALOG_MAJOR_VERSION_HPUX_ID,
                      CATALOG_MINOR_VERSION_HPUX_ID),
      makeParamIdPair("/ZQ700/catalog_", CATALOG_MAJOR_VERSION_ZQ700_ID,
                      CATALOG_MINOR_VERSION_ZQ700_ID),
      makeParamIdPair("/Linux/catalog_", CATALOG_MAJOR_VERSION_LINUX_ID,
                      CATALOG_MINOR_VERSION_LINUX_ID),
  };
  *count = static_cast<int>(sizeof rows / sizeof rows[0]);
  // The rows are static, so the pointer stays valid after the return.
  return rows;
}

bool number(const std::string &text, zyl_int64 *value) {
  return stringToZylInt64(text.c_str(), value) == 1;
}

// subDirectory is empty or starts with a slash; it is both the path below scannerDir and the first
// part of the table key.
void cleanUp(const std::string &subDirectory) {
  std::string dir = std::string(scannerDir) + subDirectory;
  ZYL_TRACE_MID(TRACE_INVENTORY, "Cleaning up outdated files in %s directory.", dir.c_str());
  std::vector<qor::sys::DirEntry> entries;
  if (qor::files::readDirectory(dir.c_str(), &entries) != 0) return;
  for (const qor::sys::DirEntry &e : entries) {
    // Following these two would lead the recursion back into the same directory or up out of it.
    if (e.name == "." || e.name == "..") continue;
    std::string path = dir + "/" + e.name;
    struct stat st;
    // An entry whose status cannot be read is left alone; a link is judged by its own name
    // and never followed.
    if (os().lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // From the top, the folder Linux becomes "/Linux", the form the keys have. Deeper folders
      // are walked too, but a catalogue in "/Linux/old" matches no key and stays.
      cleanUp(subDirectory + "/" + e.name);
      continue;
    }
    if (isScannerFileAllowed(e.name.c_str(), subDirectory.c_str()) != 0) continue;
    if (zyl_fremove(path.c_str()) == 0)
      ZYL_TRACE_MIN(TRACE_INVENTORY, "%s removed.", path.c_str());
    else
      ZYL_ERROR(TRACE_INVENTORY, "Could not remove %s.", path.c_str());
  }
}

}  // namespace

ZylVersion makeZylVersion(zyl_int64 major, zyl_int64 minor) { return ZylVersion{major, minor}; }

// Compares numbers, not text, so 3.10 is greater than 3.9. Comparing instead of subtracting also
// avoids overflow with values far apart.
int cmpZylVersion(ZylVersion a, ZylVersion b) {
  if (a.major != b.major) return a.major > b.major ? 1 : -1;
  if (a.minor != b.minor) return a.minor > b.minor ? 1 : -1;
  return 0;
}

ParamIdPair makeParamIdPair(const char *key, int majorId, int minorId) {
  return ParamIdPair{key, majorId, minorId};
}

// NULL is ignored, and a path made only of separators becomes empty. The length of a std::string
// passed by its buffer has to be corrected by the caller.
void stripOsSepChar(char *path) {
  if (path == nullptr) return;
  size_t n = strlen(path);
  while (n > 0 && (path[n - 1] == '/' || path[n - 1] == '\\')) path[--n] = '\0';
}

int buildScannerFileBasename(char *out, int fileType, zyl_int64 major, zyl_int64 minor) {
  char prefix[kFileNameTextSize];
  // A NULL buffer, an unknown file type, a failed conversion and a name that does not fit all give
  // the same result, 6.
  if (out == nullptr || getDownloadedFileName(fileType, prefix) != 0) return 6;
  char majorText[24], minorText[24];
  if (zylInt64ToString(majorText, major) != 1 || zylInt64ToString(minorText, minor) != 1) {
    ZYL_ERROR(TRACE_INVENTORY, "Error while converting from zyl_int64 to string");
    return 6;
  }
  int n = snprintf(out, kScannerBaseNameSize, "%s%s.%s", prefix, majorText, minorText);
  // snprintf returns the length the full name needs, so 1024 or more means it was cut; 1023 is the
  // longest that fits with its terminator.
  return n > 0 && n < kScannerBaseNameSize ? 0 : 6;
}

// Cuts from both ends: "catalog_3.10.zip" loses ".zip" at the last dot, the first digit of
// "catalog_3.10" ends the prefix "catalog_", and "3.10" gives major 3 and minor 10. A prefix
// therefore cannot contain a digit, and a name needs an extension.
int tokenizeScannerFilename(const char *name, char *prefixOut, ZylVersion *versionOut,
                            char *extensionOut) {
  return qor::guarded(0, [&]() -> int {
    if (name == nullptr) return 0;
    std::string text(name);
    size_t dot = text.find_last_of('.');
    // The extension is counted with its dot and must leave room for the terminator, so at most 255
    // characters pass.
    if (dot == std::string::npos || text.size() - dot >= static_cast<size_t>(kScannerExtensionSize))
      return 0;
    std::string stem = text.substr(0, dot), extension = text.substr(dot);
    size_t digit = stem.find_first_of("0123456789");
    if (stem.empty() || digit == std::string::npos ||
        digit >= static_cast<size_t>(kScannerBaseNameSize))
      return 0;
    std::string version = stem.substr(digit);
    size_t split = version.find('.');
    ZylVersion v{0, 0};
    if (!number(version.substr(0, split), &v.major)) return 0;
    // A version without a dot is accepted with minor 0.
    if (split != std::string::npos && !number(version.substr(split + 1), &v.minor)) return 0;
    // The outputs are written only after the whole name has been read, so a result of 0 leaves the
    // caller's buffers as they were.
    if (prefixOut != nullptr)
      snprintf(prefixOut, kScannerBaseNameSize, "%s", stem.substr(0, digit).c_str());
    if (extensionOut != nullptr)
      snprintf(extensionOut, kScannerExtensionSize, "%s", extension.c_str());
    if (versionOut != nullptr) *versionOut = v;
    return 1;
  });
}

int isScannerFileAllowed(const char *name, const char *subDirectory) {
  return qor::guarded(1, [&]() -> int {
    char prefix[kScannerBaseNameSize];
    ZylVersion version;
    // Names that do not follow the scheme are kept: only a file recognised as a versioned scanner
    // file can be removed.
    if (tokenizeScannerFilename(name, prefix, &version, nullptr) != 1) return 1;
    std::string sub = subDirectory != nullptr ? subDirectory : "";
    std::string key = sub.empty() ? prefix : sub + "/" + prefix;
    int count = 0;
    const ParamIdPair *rows = keptFiles(&count);
    for (int i = 0; i < count; ++i) {
      if (key != rows[i].key) continue;
      zyl_int64 major = 0, minor = 0;
      // If the cache cannot tell the current version, the file is kept, since a removal could not
      // be undone.
      if (getAgentCacheIntValue(rows[i].majorId, &major) != 0) return 1;
      // A configuration file is judged by its major alone: with 5 cached, 5.0 stays and 4.0 goes.
      // A cached 0 matches no numbered file, so after a failed use set-up has reset its version,
      // the use configuration file is removed at the next clean-up.
      if (rows[i].minorId < 0) return version.major == major ? 1 : 0;
      // A different major settles the matter without reading the minor; if the minor cannot be
      // read, a matching major is enough to keep the file.
      if (version.major != major || getAgentCacheIntValue(rows[i].minorId, &minor) != 0)
        return version.major == major ? 1 : 0;
      return version.minor <= minor ? 1 : 0;
    }
    return 1;
  });
}

void cleanUpScannerDir(const char *subDirectory) {
  ZYL_TRACE_MID(TRACE_INVENTORY, "%s: Start of function.", "cleanUpScannerDir");
  // NULL is taken as the whole scanner directory, like "".
  qor::guardedVoid([&] { cleanUp(subDirectory != nullptr ? subDirectory : ""); });
  ZYL_TRACE_MID(TRACE_INVENTORY, "%s: Exiting function.", "cleanUpScannerDir");
}
