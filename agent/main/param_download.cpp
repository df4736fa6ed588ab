// Where the parameter set comes from (service 8, or a local file for -read_parameters), the
// check that it announces no version older than the agent's, and the Download File call that
// fetches one scanner file.
#include <string.h>

#include <memory>
#include <string>

#include "agent/cache/prop_cache.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/main/comm_facade.h"
#include "agent/main/params.h"
#include "agent/main/upload_commands.h"
#include "agent/net/services.h"

namespace {

// Used twice: as a key of the Download File request, and to remove the same key from the reply.
constexpr char kFileDestinationPath[] = "fileDestinationPath";
// A longer version text in a reply is cut to this length before it is parsed.
constexpr size_t kFileVersionChars = 255;

using ListPtr = std::unique_ptr<PropList, void (*)(PropList *)>;

// The list frees itself through deletePropList on every way out. The pointer is null when
// createList fails, so callers test it before use.
ListPtr newList() { return ListPtr(createList(sizeof(PropEntry)), deletePropList); }

// A 64-bit number needs at most 20 characters with its sign, plus the terminator, which fits the
// 24 bytes.
std::string decimal(zyl_int64 value) {
  char text[24];
  zylInt64toA(text, value);
  return text;
}

// A version text "major[.minor]"; false when a part is no number.
bool parseVersion(const std::string &text, ZylVersion *version) {
  // Without a dot, find gives npos and substr takes the whole text: "7" is read as major 7, minor
  // 0, and "7.5" as major 7, minor 5. On failure *version is left untouched.
  size_t dot = text.find('.');
  zyl_int64 major = 0, minor = 0;
  if (stringToZylInt64(text.substr(0, dot).c_str(), &major) != 1) return false;
  if (dot != std::string::npos && stringToZylInt64(text.substr(dot + 1).c_str(), &minor) != 1)
    return false;
  *version = makeZylVersion(major, minor);
  return true;
}

// The announced and the cached version of one key; false (and *verdict 0) when one is missing.
bool olderThanCached(PropList *list, const char *key, int cacheId, bool *older) {
  const char *value = getPropValueNoTrace(list, key);
  zyl_int64 announced = 0, cached = 0;
  // A missing value and one that is no number are treated alike. *older is then not written, and
  // the caller gives up with 0 instead of guessing.
  if (value == nullptr || stringToZylInt64(value, &announced) != 1) {
    ZYL_ERROR(TRACE_SERVICES, "Could not get value for key %s.", key);
    return false;
  }
  if (getAgentCacheIntValue(cacheId, &cached) != 0) {
    ZYL_ERROR(TRACE_SERVICES, "Could not get value for key %d.", cacheId);
    return false;
  }
  *older = announced < cached;
  return true;
}

}  // namespace

// Three answers: 1 when nothing announced is older than the cached values, -1 when something is,
// and 0 when a value that was needed could not be read. Equal versions do not count as older.
int checkOldVersions(PropList *list) {
  return qor::guarded(0, [&]() -> int {
    const char *major = getPropValueNoTrace(list, "catalogMajorVersion");
    const char *minor = getPropValueNoTrace(list, "catalogMinorVersion");
    ZylVersion announced{0, 0}, cached{0, 0};
    // The catalogue's two parts are read into one version and compared together below, unlike the
    // other keys, which are single numbers.
    if (major == nullptr || minor == nullptr || stringToZylInt64(major, &announced.major) != 1 ||
        stringToZylInt64(minor, &announced.minor) != 1) {
      ZYL_ERROR(TRACE_SERVICES, "Could not get value for key %s.",
                major == nullptr ? "catalogMajorVersion" : "catalogMinorVersion");
      return 0;
    }
    if (getAgentCacheIntValue(CATALOG_MAJOR_VERSION_SOLARIS_ID, &cached.major) != 0 ||
        getAgentCacheIntValue(CATALOG_MINOR_VERSION_SOLARIS_ID, &cached.minor) != 0) {
      ZYL_ERROR(TRACE_SERVICES, "Could not get value for key %d.",
                static_cast<int>(CATALOG_MAJOR_VERSION_SOLARIS_ID));
      return 0;
    }
    bool older = cmpZylVersion(announced, cached) < 0;
    // Each announced key is paired with the cache id that holds the agent's own value. A new
    // versioned file needs a pair here to be covered by the check.
    const std::pair<const char *, int> keys[] = {
        {"useSignaturesVersion", USE_SIGNATURES_VERSION_ID},
        {"hwScanConfigVersion", HW_SCAN_CONFIG_VERSION_ID},
        {"fullHwScanConfigVersion", FULL_HW_SCAN_CONFIG_VERSION_ID},
        {"swScanConfigVersion", SW_SCAN_CONFIG_VERSION_ID},
        {"remoteSwScanConfigVersion", REMOTE_SW_SCAN_CONFIG_VERSION_ID}};
    for (const auto &k : keys) {
      // The first older version decides, so a missing key further down no longer matters, while
      // one that comes before it gives 0. If hwScanConfigVersion is announced as 4 and cached as
      // 5, older becomes true, the next round leaves the loop and the result is -1.
      if (older) break;
      if (!olderThanCached(list, k.first, k.second, &older)) return 0;
    }
    if (older) {
      ZYL_TRACE_MIN(TRACE_SERVICES,
                    "Old scanner file version found in parameters received in Download "
                    "Parameters.");
      return -1;
    }
    ZYL_TRACE_MID(TRACE_SERVICES,
                  "No old scanner file version found in parameters received in Download "
                  "Parameters.");
    return 1;
  });
}

// Asks the server for the parameter set and turns the service's code into a result the scheduler
// understands. Only the OK code leads to processParameters, whose own result is then passed on as
// the command's.
int zylAgentDownloadParametersCommand(CommandSchedule *, void *) {
  return qor::guarded(0, [&]() -> int {
    ZYL_TRACE_MID(TRACE_SERVICES, "start of function");
    ListPtr reply = newList();
    if (reply == nullptr) {
      ZYL_ERROR(TRACE_SERVICES, "ERROR zylAgentDownloadParametersCommand - createList has failed!");
      return 0;
    }
    int rc = ctrlCommService(nullptr, SERVICE_DOWNLOAD_PARAMETERS, nullptr, reply.get(),
                             commServiceTimeout());
    int result;
    switch (rc) {
      case COMM_FACADE_OK:
        ZYL_TRACE_MIN(TRACE_SERVICES, "Net service for Download parameters OK");
        result = processParameters(reply.get(), nullptr);
        break;
      case COMM_CONNECTION_ERROR:
        ZYL_TRACE_MIN(TRACE_SERVICES, "zylAgentDownloadParametersCommand - Connection error");
        // Retried like a plain failure, but kept apart from it so that the scheduler can tell that
        // the server was not reached.
        result = CMD_RESULT_NO_CONNECTION;
        break;
      case COMM_FACADE_PING_NOT_NEEDED:
        ZYL_TRACE_MIN(TRACE_SERVICES, "zylAgentDownloadParametersCommand - Nothing to update");
        // Having nothing new to fetch is a success, so the command waits for its next regular run.
        result = CMD_RESULT_OK;
        break;
      case COMM_INVALID_CATALOG:
        // The reply is not processed in this case. The result is OK because the answer has been
        // dealt with here, so no retry of this run is asked for.
        executeInvalidCatalogProcessing(rc);
        ZYL_TRACE_MIN(TRACE_SERVICES,
                      "zylAgentDownloadParametersCommand - Parameters update not executed "
                      "because of a cache reset");
        result = CMD_RESULT_OK;
        break;
      default:
        ZYL_ERROR(TRACE_SERVICES, "zylAgentDownloadParametersCommand - Parameters update fail");
        result = CMD_RESULT_RETRY;
    }
    ZYL_TRACE_MID(TRACE_SERVICES, "zylAgentDownloadParametersCommand - Returning %d", rc);
    return result;
  });
}

// The local counterpart of the download: the list comes from a file, and the source's directory is
// handed to processParameters where the download passes null. The context must be a
// ParametersSource; without one, or without a file name in it, the result is 0.
int zylAgentReadParametersCommand(CommandSchedule *, void *context) {
  const ParametersSource *source = static_cast<const ParametersSource *>(context);
  if (source == nullptr || source->file == nullptr) return 0;
  PropList *list = nullptr;
  int rc = createPropList(source->file, &list);
  // Both codes are reported as a missing file, and any other non-zero code as a file that cannot
  // be parsed. The result is 0 in either case.
  if (rc == 2 || rc == 4) {
    ZYL_ERROR(TRACE_SERVICES, "%s - file not found.", source->file);
    return 0;
  }
  if (rc != 0) {
    ZYL_ERROR(TRACE_SERVICES, "%s - could not parse the file", source->file);
    return 0;
  }
  // Takes ownership only after a successful parse, and frees the list once processParameters has
  // returned.
  ListPtr owned(list, deletePropList);
  return processParameters(list, source->directory);
}

// Returns 1 when a file was received, 3 without a connection, 5 when the request could not be
// built, and 0 for everything else, from nothing to fetch to an unreadable version. The outputs
// are written only on the way to 1, so callers must not read them after another result. hashOut
// may be null, versionOut may not.
int zylDownloadFileFunction(int fileType, const char *osName, const char *destinationDir,
                            zyl_int64 fileHash, ZylVersion version, zyl_int64 *hashOut,
                            ZylVersion *versionOut) {
  return qor::guarded(5, [&]() -> int {
    ZYL_TRACE_MID(TRACE_SERVICES, "zylDownloadFileFunction : entry");
    ListPtr request = newList(), reply = newList();
    if (request == nullptr || reply == nullptr) return 5;
    // addPropToList wants the address of a plain pointer. Ownership stays with request, so r must
    // not be freed separately.
    PropList *r = request.get();
    // Major 7 and minor 5 are sent as "7.5", the same form parseVersion reads back from the reply.
    std::string fileVersion = decimal(version.major) + "." + decimal(version.minor);
    // The chain stops at the first entry that cannot be added, so an incomplete request is not
    // sent. A null or empty osName is replaced by "Solaris".
    if (addPropToList(&r, "FileVersion", fileVersion.c_str()) != 0 ||
        addPropToList(&r, "FileHash", decimal(fileHash).c_str()) != 0 ||
        addPropToList(&r, "osName", osName != nullptr && *osName != '\0' ? osName : "Solaris") !=
            0 ||
        addPropToList(&r, "fileType", std::to_string(fileType).c_str()) != 0 ||
        addPropToList(&r, kFileDestinationPath, destinationDir) != 0)
      return 5;
    int rc = ctrlCommService(nullptr, SERVICE_DOWNLOAD_FILE, r, reply.get(), commServiceTimeout());
    // The request is freed as soon as the call is over; r dangles from here on.
    request.reset();
    // Done before the code is looked at, so the destination entry is gone from the reply whatever
    // the outcome.
    rmPropEntry(reply.get(), kFileDestinationPath);
    if (rc == COMM_CONNECTION_ERROR) {
      ZYL_TRACE_MIN(TRACE_SERVICES,
                    "zylDownloadFileFunction - Connection problems (no connection), do nothing");
      return 3;
    }
    if (rc == COMM_FACADE_PING_NOT_NEEDED) {
      ZYL_TRACE_MIN(TRACE_SERVICES, "zylDownloadFileFunction - no action to be done. Return.");
      return 0;
    }
    // An unknown code gives the same 0 as nothing to do; only the error trace tells them apart.
    if (rc != COMM_FACADE_OK) {
      ZYL_ERROR(TRACE_SERVICES,
                "zylDownloadFileFunction - Unknown return code %d from ctrlCommService! Internal "
                "error!",
                rc);
      return 0;
    }
    const char *received = getPropValueNoTrace(reply.get(), "FileVersion");
    // A std::string must not be built from a null pointer, so a missing version becomes an empty
    // text first.
    std::string text = received != nullptr ? received : "";
    if (text.size() > kFileVersionChars) text.resize(kFileVersionChars);
    ZylVersion got;
    // Parsed into a local version, so a text that cannot be read leaves the caller's hash and
    // version as they were, although the service reported success.
    if (!parseVersion(text, &got)) {
      ZYL_ERROR(TRACE_SERVICES,
                "zylDownloadFileFunction - File downloaded properly but failed on file version "
                "conversion from string to int!");
      return 0;
    }
    if (hashOut != nullptr) {
      // The hash is optional: if the reply has none, 0 is stored and the download still counts as
      // done.
      const char *hash = getPropValueNoTrace(reply.get(), "FileHash");
      *hashOut = hash != nullptr ? aToZylInt64(hash) : 0;
    }
    *versionOut = got;
    ZYL_TRACE_MIN(TRACE_SERVICES, "zylDownloadFileFunction executed");
    return 1;
  });
}
