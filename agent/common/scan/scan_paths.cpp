// The scan kinds' table and the paths of each kind's files: program, configuration, catalogue
// list, warnings and result file, and the catalogue files per platform.
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "agent/cache/agent_status.h"
#include "agent/cache/prop_cache.h"
#include "agent/common/scan/scan_internal.h"
#include "agent/common/scan/scan_limits.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/system.h"
#include "agent/net/http/service_exec.h"
#include "agent/net/net_limits.h"

namespace qor::scan {

namespace {

// Turns a scan kind or a platform name into the files that belong to it. Two constant tables hold
// the facts, kKinds for scans and kPlatforms for catalogues; the builders in qor::scan look up a
// row, join a directory and a name through joinPath, and log what they refuse. The C-style
// functions at the end wrap these builders and copy the path into the caller's buffer. Most of
// this only reads, but configFile can reset a stored configuration version in the agent cache. The
// rows of kKinds are indexed by scan type, so their order must match the ScanType values.
const ScanKind kKinds[] = {
    {"zprobhw", nullptr, true, "-c", HW_SCAN_CONFIG_VERSION_ID, nullptr, true, false,
     ERR_HW_SCAN_FAILED | ERR_HW_SCAN_CONF_FILE_CORRUPTED, ERR_HW_SCAN_FAILED,
     ERR_HW_SCAN_CONF_FILE_CORRUPTED, "OXA scanner: HW scan configuration file corrupted (%s).",
     "OXA scanner: HW scan: %s."},
    {"zprobhw", nullptr, true, "-c", FULL_HW_SCAN_CONFIG_VERSION_ID, nullptr, true, false,
     ERR_FULL_HW_SCAN_FAILED | ERR_FULL_HW_SCAN_CONF_FILE_CORRUPTED, ERR_FULL_HW_SCAN_FAILED,
     ERR_FULL_HW_SCAN_CONF_FILE_CORRUPTED,
     "OXA scanner: Full HW scan configuration file corrupted (%s).",
     "OXA scanner: Full HW scan: %s."},
    {"zprobsw", nullptr, true, "-c", SW_SCAN_CONFIG_VERSION_ID, "catalog_files.txt", true, false,
     ERR_LOCAL_SW_SCAN_FAILED | ERR_LOCAL_SW_SCAN_CONF_FILE_CORRUPTED | ERR_CATALOG_CORRUPTED,
     ERR_LOCAL_SW_SCAN_FAILED, ERR_LOCAL_SW_SCAN_CONF_FILE_CORRUPTED,
     "OXA scanner: Local SW scan configuration file corrupted (%s).",
     "OXA scanner: Local SW scan: %s."},
    {"zprobsw", nullptr, true, "-c", REMOTE_SW_SCAN_CONFIG_VERSION_ID, "remote_catalog_files.txt",
     true, false, ERR_REMOTE_SW_SCAN_FAILED | ERR_REMOTE_SW_SCAN_CONF_FILE_CORRUPTED,
     ERR_REMOTE_SW_SCAN_FAILED, ERR_REMOTE_SW_SCAN_CONF_FILE_CORRUPTED,
     "OXA scanner: Remote SW scan configuration file corrupted (%s).",
     "OXA scanner: Remote SW scan: %s."},
    {"zprobuse", "setup", false, "-i", USE_SIGNATURES_VERSION_ID, nullptr, false, true,
     ERR_USE_SETUP_FAILED, ERR_USE_SETUP_FAILED, ERR_USE_SETUP_FAILED,
     "OXA scanner: Use scan configuration file corrupted (%s).",
     "OXA scanner: Use scan in setup mode: %s."},
    {"zprobuse", "snapshot", false, nullptr, 0, nullptr, false, true, ERR_USE_SNAPSHOT_FAILED,
     ERR_USE_SNAPSHOT_FAILED, 0, nullptr, "OXA scanner: Use scan in snapshot mode: %s."},
    {"zprobuse", "report", true, nullptr, 0, nullptr, true, true, ERR_USE_REPORT_FAILED,
     ERR_USE_REPORT_FAILED, 0, nullptr, "OXA scanner: Use scan in report mode: %s."},
};
// Follows the table, now 7 rows, and is the upper bound that scanKind checks; a row added at the
// end is accepted without further change.
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];

constexpr char kUnsupported[] = "ERROR - scan_type has not supported value: %d";
constexpr char kWarningsFile[] = "warnings_sw.xml";
constexpr char kOutputTail[] = "output.gz";
constexpr char kDefaultTail[] = "default.xml";
constexpr char kVersionTail[] = ".0.xml";
constexpr int kCatalogFileType = 5;  // the catalogue prefix's download type

// name is the text callers pass in, dir the directory under scannerDir. They differ for "r9/XS",
// whose slash would otherwise add a directory level; its files lie in "ZQ700".
struct Platform {
  const char *name;
  const char *dir;
  int majorId, minorId, hashId;
};
const Platform kPlatforms[] = {
    {"Windows", "Windows", CATALOG_MAJOR_VERSION_WINDOWS_ID, CATALOG_MINOR_VERSION_WINDOWS_ID,
     CATALOG_HASH_WINDOWS_ID},
    {"Solaris", "Solaris", CATALOG_MAJOR_VERSION_SOLARIS_ID, CATALOG_MINOR_VERSION_SOLARIS_ID,
     CATALOG_HASH_SOLARIS_ID},
    {"ULX", "ULX", CATALOG_MAJOR_VERSION_ULX_ID, CATALOG_MINOR_VERSION_ULX_ID, CATALOG_HASH_ULX_ID},
    {"HPUX", "HPUX", CATALOG_MAJOR_VERSION_HPUX_ID, CATALOG_MINOR_VERSION_HPUX_ID,
     CATALOG_HASH_HPUX_ID},
    {"r9/XS", "ZQ700", CATALOG_MAJOR_VERSION_ZQ700_ID, CATALOG_MINOR_VERSION_ZQ700_ID,
     CATALOG_HASH_ZQ700_ID},
    {"Linux", "Linux", CATALOG_MAJOR_VERSION_LINUX_ID, CATALOG_MINOR_VERSION_LINUX_ID,
     CATALOG_HASH_LINUX_ID},
};

// The comparison is exact and case-sensitive, so "linux" finds nothing. A null name is accepted
// and gives null, which lets the public lookups pass their argument straight on.
const Platform *platform(const char *name) {
  if (name == nullptr) return nullptr;
  for (const Platform &p : kPlatforms)
    if (strcmp(p.name, name) == 0) return &p;
  return nullptr;
}

std::string decimal(zyl_int64 value) {
  char text[kScanNumberSize];
  zylInt64toA(text, value);
  return text;
}

// The configuration file for the version now stored; -1 when the version or prefix fails.
int configCandidate(int scanType, const ScanKind &k, zyl_int64 *version, std::string *path) {
  if (getAgentCacheIntValue(k.versionId, version) != 0) {
    ZYL_ERROR(TRACE_INVENTORY, "ERROR calling getAgentCacheIntValue()");
    return -1;
  }
  char prefix[kFileNameTextSize];
  // The scan type doubles as the download type here. Type 5 stands for the catalogue prefix, but
  // the scan kind with that number has no configuration version and is turned away in configFile
  // before it gets here.
  if (getDownloadedFileName(scanType, prefix) != 0) {
    ZYL_ERROR(TRACE_INVENTORY, "ERROR running getDownloadedFileName");
    return -1;
  }
  // Version 0 means that no downloaded file is in use, so the default file is chosen. With version
  // 0 the path is scannerDefaultDir, the prefix and "default.xml"; with version 3 it is
  // scannerDir, the prefix and "3.0.xml".
  if (*version == 0)
    return joinPath(scannerDefaultDir, std::string(prefix) + kDefaultTail, path) ? 0 : -1;
  return joinPath(scannerDir, prefix + decimal(*version) + kVersionTail, path) ? 0 : -1;
}

}  // namespace

const ScanKind *scanKind(int scanType) {
  // The only range check before the table is indexed; the builders below rely on the null it
  // returns for an unknown kind and must test for it.
  if (scanType < 0 || scanType >= kKindCount) {
    ZYL_ERROR(TRACE_INVENTORY, kUnsupported, scanType);
    return nullptr;
  }
  return &kKinds[scanType];
}

bool joinPath(const char *dir, const std::string &name, std::string *path) {
  *path = std::string(dir) + "/" + name;
  // 1023 characters pass, 1024 are refused. *path already holds the long text by then, for the
  // log, so a caller must go by the return value and not by the string.
  if (path->size() <= kScanPathMax) return true;
  ZYL_ERROR(TRACE_INVENTORY, "ERROR - path longer than %d characters: %s",
            static_cast<int>(kScanPathMax), path->c_str());
  return false;
}

int copyOut(const std::string &path, char *buffer, int length) {
  // A path as long as the buffer is refused because the NUL needs a place: a buffer of 10 bytes
  // takes 9 characters. On refusal the buffer is left untouched.
  if (buffer == nullptr || length <= 0 || path.size() >= static_cast<size_t>(length)) return -1;
  memcpy(buffer, path.c_str(), path.size() + 1);
  return 0;
}

bool scannerProgram(int scanType, std::string *path) {
  const ScanKind *k = scanKind(scanType);
  return k != nullptr && joinPath(OXAcfgDir, k->program, path);
}

// Looks for the file of the stored version and, for a hardware kind, falls back to the default
// file by resetting that version and trying again. A stored version 7 whose file is gone becomes
// 0, and the second pass then builds the default path. Asking for the path can therefore change
// the agent cache.
int configFile(int scanType, std::string *path) {
  const ScanKind *k = scanKind(scanType);
  if (k == nullptr) return -1;
  // The snapshot and report kinds take no configuration file, so asking for one counts as an
  // unsupported type.
  if (k->versionId == 0) {
    ZYL_ERROR(TRACE_INVENTORY, kUnsupported, scanType);
    return -1;
  }
  for (;;) {
    zyl_int64 version = 0;
    if (configCandidate(scanType, *k, &version, path) != 0) return -1;
    if (fileExists(path->c_str())) return 0;
    // A software kind returns before the reset below, so its stored version is kept and no default
    // file is tried.
    if (scanType == SCAN_LOCAL_SW || scanType == SCAN_REMOTE_SW) {
      ZYL_TRACE_MIN(
          TRACE_INVENTORY,
          scanType == SCAN_LOCAL_SW
              ? "Config file for SW (Inventory) scan does not exist. Skip running the scan."
              : "Config file for Remote SW (Inventory) scan does not exist. Skip running "
                "the scan.");
      return 1;
    }
    ZYL_ERROR(TRACE_INVENTORY, "ERROR config file %s does not exist on disk!", path->c_str());
    // The default file itself is missing. Without this exit the loop would build the same path
    // again and never end.
    if (version == 0) return -1;
    ZYL_TRACE_MIN(TRACE_INVENTORY,
                  "Resetting config file version in agent.properties cache file...");
    if (setAgentCacheIntValue(k->versionId, 0) != 0) {
      ZYL_ERROR(TRACE_INVENTORY, "ERROR Resetting config file version failed!");
      return -1;
    }
    // The setup kind has its version reset as well, but it does not go on to a default file in
    // this call.
    if (scanType == SCAN_USE_SETUP) return -1;
    // A hardware kind goes on with its default file.
  }
}

// A catalogue list name in the row is what marks a software kind. For an unknown kind scanKind has
// already logged the error, so it is logged here only when a row was found.
bool inputFile(int scanType, std::string *path) {
  const ScanKind *k = scanKind(scanType);
  if (k != nullptr && k->catalogList != nullptr) return joinPath(scannerDir, k->catalogList, path);
  if (k != nullptr) ZYL_ERROR(TRACE_INVENTORY, kUnsupported, scanType);
  return false;
}

// Both software kinds share one warnings file name, so the two paths are the same; the list name
// serves only as the test for a software kind.
bool warningFile(int scanType, std::string *path) {
  const ScanKind *k = scanKind(scanType);
  if (k != nullptr && k->catalogList != nullptr) return joinPath(scannerDir, kWarningsFile, path);
  if (k != nullptr) ZYL_ERROR(TRACE_INVENTORY, kUnsupported, scanType);
  return false;
}

bool outputFile(int scanType, std::string *path) {
  const ScanKind *k = scanKind(scanType);
  if (k == nullptr) return false;
  char base[kFileNameTextSize];
  // The output flag is tested first, so the base name is not asked for when the kind has no result
  // file.
  if (!k->output || getOxaOutputFileBaseName(scanType, base) != 0) {
    ZYL_ERROR(TRACE_INVENTORY, kUnsupported, scanType);
    return false;
  }
  return joinPath(scannerDir, std::string(base) + kOutputTail, path);
}

}  // namespace qor::scan

using namespace qor::scan;

// Tells only whether stat succeeds: a directory counts as existing, and a path that cannot be
// examined counts as missing, whatever the reason. A null path gives 0.
int fileExists(const char *path) {
  struct stat st;
  return path != nullptr && qor::sys::os().stat(path, &st) == 0 ? 1 : 0;
}

int getScannerPath(int scanType, char *buffer, int length) {
  return qor::guarded(-1, [&]() -> int {
    std::string program;
    if (buffer == nullptr || length <= 0 || !scannerProgram(scanType, &program)) return -1;
    // The buffer must already hold NUL-terminated text, possibly empty, since the program is
    // appended to it. If no NUL lies within length, used equals length and the size check below
    // refuses.
    size_t used = strnlen(buffer, static_cast<size_t>(length));
    std::string quoted = "\"" + program + "\"";
    // With a length of 64 and 10 characters in use, a quoted path of 53 characters still fits with
    // its NUL; one of 54 is refused and the existing text stays as it was.
    if (used + quoted.size() >= static_cast<size_t>(length)) return -1;
    memcpy(buffer + used, quoted.c_str(), quoted.size() + 1);
    return 0;
  });
}

int getConfigFilePath(int scanType, char *buffer, int length) {
  return qor::guarded(-1, [&]() -> int {
    std::string path;
    int rc = configFile(scanType, &path);
    // Passes on 1 as well as -1, and the buffer is not written in either case; callers must tell
    // "no configuration yet" from an error.
    if (rc != 0) return rc;
    return copyOut(path, buffer, length);
  });
}

int getInputFilePath(int scanType, char *buffer, int length) {
  return qor::guarded(-1, [&]() -> int {
    std::string path;
    return inputFile(scanType, &path) ? copyOut(path, buffer, length) : -1;
  });
}

int getWarningFilePath(int scanType, char *buffer, int length) {
  return qor::guarded(-1, [&]() -> int {
    std::string path;
    return warningFile(scanType, &path) ? copyOut(path, buffer, length) : -1;
  });
}

int getOutputFilePath(int scanType, char *buffer, int length) {
  return qor::guarded(-1, [&]() -> int {
    std::string path;
    return outputFile(scanType, &path) ? copyOut(path, buffer, length) : -1;
  });
}

// The three id lookups return -1 for an unknown or null name, so a caller should check the id
// before using it with the agent cache.
int getCatalogMajorVersionCacheID(const char *name) {
  const Platform *p = platform(name);
  return p != nullptr ? p->majorId : -1;
}

int getCatalogMinorVersionCacheID(const char *name) {
  const Platform *p = platform(name);
  return p != nullptr ? p->minorId : -1;
}

int getCatalogHashCacheID(const char *name) {
  const Platform *p = platform(name);
  return p != nullptr ? p->hashId : -1;
}

int createCatalogFilePath(const char *name, zyl_int64 major, zyl_int64 minor, char *buffer,
                          int length) {
  return qor::guarded(-1, [&]() -> int {
    const Platform *p = platform(name);
    char prefix[kFileNameTextSize];
    if (getDownloadedFileName(kCatalogFileType, prefix) != 0) {
      ZYL_ERROR(TRACE_INVENTORY, "ERROR running getDownloadedFileName");
      return -1;
    }
    if (p == nullptr) {
      // Only the known platforms have catalogue directories: a name from outside never picks a
      // directory of its own.
      ZYL_ERROR(TRACE_INVENTORY, "ERROR unknown catalog platform: %s", name != nullptr ? name : "");
      return -1;
    }
    std::string path;
    // For "r9/XS" with major 5 and minor 12 this gives scannerDir, "ZQ700" and the prefix followed
    // by "5.12.zip". Whether the file exists is left to the caller.
    if (!joinPath(
            scannerDir,
            std::string(p->dir) + "/" + prefix + decimal(major) + "." + decimal(minor) + ".zip",
            &path))
      return -1;
    return copyOut(path, buffer, length);
  });
}
