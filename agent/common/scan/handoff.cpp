// A scan and the hand-off of its result into the upload directory under the scan's agent time,
// after an MD5 check that lets an unchanged hardware result (and sub-capacity file) stay behind.
#include <stdio.h>
#include <string.h>

#include <string>

#include "agent/cache/abs_clock.h"
#include "agent/cache/cache_limits.h"
#include "agent/cache/prop_cache.h"
#include "agent/common/scan/scan_internal.h"
#include "agent/common/scan/scan_limits.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/zyl_digest.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/net/http/service_exec.h"
#include "agent/net/net_limits.h"
#include "agent/security/zyl_crypto.h"

namespace {

using qor::scan::joinPath;

// Runs one scan and, for a kind with a result file, places a copy in the upload directory under a
// time-stamped name. runOXAtask drives the steps: it takes the time, runs the scanner, compares
// digests for a hardware scan, copies through a staging name and stores the new digests last. The
// digests in the agent cache are the memory between runs, so they may change only after the files
// have reached the upload directory. A failed copy returns 0 and leaves the stored digests as they
// were.
constexpr char kSubcapacityFile[] = "qorsubcapacity.cfg";
constexpr char kSubcapacityBase[] = "qor_subcapacity_";
// Pending names: the agent time, then "-" directly before the extension.
constexpr char kResultTail[] = "-.gz";
constexpr char kSubcapacityTail[] = "-.cfg";
// A copy is made under a name that the upload neither sends nor renames (no result base name,
// no "-."), then renamed to its pending name, so the upload never meets half a result.
constexpr char kStagingPrefix[] = ".handoff.";
constexpr char kSubcapacityStaging[] = ".handoff.subcapacity";

// The scan's agent time in seconds, as decimal text.
std::string scanTime() {
  int32_t valid = 0;
  // The conversion to agent time works in milliseconds, so the seconds are scaled up first and the
  // result is scaled down again for the file name.
  zyl_int64 serverMillis = static_cast<zyl_int64>(getZylAbsTimeWithOffset(0, &valid)) * 1000;
  char text[kScanNumberSize];
  zylInt64toA(text, agentTimeFromServerTime(serverMillis) / 1000);
  return text;
}

// The file's MD5 digest as 32 upper-case hexadecimal digits; false when logged.
bool fileDigest(const std::string &path, char text[kScanDigestTextSize]) {
  FILE *file = qor::files::openStream(path.c_str(), "re");
  if (file == nullptr) {
    ZYL_ERROR(TRACE_INVENTORY, "Could not open file %s for checksum calculation. Exiting.",
              path.c_str());
    return false;
  }
  unsigned char digest[kMd5Size];
  int rc = hashMd5(kScanMd5Chunk, file, digest);
  // Closed before rc is looked at, so the stream is released on the failure path too.
  fclose(file);
  if (rc != 0) {
    ZYL_ERROR(TRACE_INVENTORY, "File %s MD5 checksum fail", path.c_str());
    return false;
  }
  hexdump(digest, text, kMd5Size);
  return true;
}

// Compares the file's digest with the stored one; *changed is set when they differ.
bool compareDigest(const std::string &path, int cacheId, const char *traceText,
                   char digest[kScanDigestTextSize], bool *changed) {
  // Starts as an empty text, which differs from any 32-digit digest.
  char stored[kCacheTextSize] = "";
  if (!fileDigest(path, digest)) return false;
  if (getAgentCacheCharValue(cacheId, stored, sizeof stored) != 0) {
    ZYL_ERROR(TRACE_INVENTORY, "ERROR calling getAgentCacheCharValue()");
    return false;
  }
  // traceText is the format string itself, so it must hold exactly two %s: the new digest, then
  // the stored one.
  ZYL_TRACE_MIN(TRACE_INVENTORY, traceText, digest, stored);
  // The flag is raised here but never lowered, so one flag can collect the outcome of several
  // files; the caller must start it at false.
  if (strcmp(digest, stored) != 0) *changed = true;
  return true;
}

bool handOver(const std::string &source, const std::string &name, const std::string &staging) {
  std::string temporary, target;
  if (!joinPath(uploadDir, staging, &temporary) || !joinPath(uploadDir, name, &target))
    return false;
  // Both names lie in uploadDir, so the rename stays within one directory and the pending name
  // appears only once the copy is complete. A failure of either step removes the staging copy
  // below.
  if (zyl_fcopy(source.c_str(), temporary.c_str(), 1) == 0 &&
      zyl_frename(temporary.c_str(), target.c_str()) == 0)
    return true;
  ZYL_ERROR(TRACE_INVENTORY, "Error: copying %s to %s", source.c_str(), target.c_str());
  zyl_fremove(temporary.c_str());
  return false;
}

}  // namespace

// The high half of a byte comes first: the bytes 0x0A 0xF3 give "0AF3". With n of 0 or less no
// digits are written and text becomes empty, so text needs at least one byte even then.
int hexdump(const unsigned char *bytes, char *text, int n) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < n; ++i) {
    text[2 * i] = kHex[bytes[i] >> 4];
    text[2 * i + 1] = kHex[bytes[i] & 15];
  }
  text[2 * (n > 0 ? n : 0)] = '\0';
  return n;
}

int runOXAtask(int scanType, int force) {
  return qor::guarded(0, [&]() -> int {
    // Taken before the scanner starts, so the names carry the time the scan began, and the result
    // and the sub-capacity file of one run share the same stamp.
    std::string stamp = scanTime();
    int rc = invokeOXAscanner(scanType);
    if (rc == 1) return 4;
    if (rc != 0) return 0;
    // These two kinds have no result file in the kinds' table, so the run ends here, before any
    // output path is asked for.
    if (scanType == SCAN_USE_SETUP || scanType == SCAN_USE_SNAPSHOT) {
      writeAllToAgentCache();
      return 1;
    }
    std::string output;
    char base[kFileNameTextSize];
    if (!qor::scan::outputFile(scanType, &output) ||
        getOxaOutputFileBaseName(scanType, base) != 0) {
      ZYL_ERROR(TRACE_INVENTORY, "Error - output file path could not be determined, rc=%d", -1);
      return 0;
    }
    char outputDigest[kScanDigestTextSize] = "", subcapacityDigest[kScanDigestTextSize] = "";
    std::string subcapacity;
    bool withSubcapacity = false;
    if (scanType == SCAN_HW) {
      // Shared by both comparisons: a difference in either file sends both of them.
      bool changed = false;
      if (!compareDigest(output, HW_SCAN_CHECKSUM_ID,
                         "Scan results checksums calculated: new=%s, old=%s", outputDigest,
                         &changed))
        return 0;
      // A missing sub-capacity file is no error; the hardware result then goes alone.
      if (joinPath(confDir, kSubcapacityFile, &subcapacity) && fileExists(subcapacity.c_str())) {
        withSubcapacity = true;
        if (!compareDigest(subcapacity, QOR_SUBCAPACITY_CHECKSUM_ID,
                           "qorsubcapacity.cfg checksums calculated: new=%s, old=%s",
                           subcapacityDigest, &changed))
          return 0;
      }
      // A nonzero force skips only this early return. The digests are still calculated, because
      // they are stored after the hand-over.
      if (!changed && force == 0) {
        ZYL_TRACE_MIN(TRACE_INVENTORY,
                      "Scan results checksum did not change. Scan will not be copied to upload.");
        return 4;
      }
    }
    // For SCAN_HW the copy is made as ".handoff.0" and renamed to the base name, the stamp and
    // "-.gz". The kind's number keeps the staging names of different kinds apart.
    if (!handOver(output, base + stamp + kResultTail, kStagingPrefix + std::to_string(scanType)))
      return 0;
    if (withSubcapacity &&
        !handOver(subcapacity, kSubcapacityBase + stamp + kSubcapacityTail, kSubcapacityStaging))
      return 0;
    // Stored only after both copies succeeded: had the digest been stored earlier, a failed copy
    // would look unchanged at the next scan and stay behind.
    if (scanType == SCAN_HW) {
      if (setAgentCacheCharValue(HW_SCAN_CHECKSUM_ID, outputDigest) != 0) {
        ZYL_ERROR(TRACE_INVENTORY,
                  "ERROR calling setAgentCacheCharValue() to set new HW scan checksum in "
                  "agent.properties");
        return 0;
      }
      if (withSubcapacity &&
          setAgentCacheCharValue(QOR_SUBCAPACITY_CHECKSUM_ID, subcapacityDigest) != 0) {
        ZYL_ERROR(TRACE_INVENTORY,
                  "ERROR calling setAgentCacheCharValue() to set new qorsubcapacity.cfg file "
                  "checksum in agent.properties");
        return 0;
      }
    }
    writeAllToAgentCache();
    return 1;
  });
}
