// The parameter steps that bring scanner files: the catalogues of every kept platform in minor
// steps up to the announced version, the use scanning with its configuration and set-up, the
// scanner configuration files, and the first software scan once all its files are there.
#include <string.h>

#include <initializer_list>

#include "agent/cache/prop_cache.h"
#include "agent/common/scan/scan.h"
#include "agent/common/trace/trace.h"
#include "agent/main/comm_plugin.h"
#include "agent/main/command_functions.h"
#include "agent/main/command_queue.h"
#include "agent/main/param_internal.h"
#include "agent/main/params.h"
#include "agent/main/scan_commands.h"

namespace qor::params {

namespace {

// Brings the scanner files towards the announced versions and records in the cache what was
// reached. catalogues runs platformCatalogues for the chosen platforms and then stores whether
// remote scanning stays on; useScanning sets up the two use commands through usePeriods before it
// fetches their configuration; configurationFiles repeats one routine over a table.
// firstSoftwareScan reads versions the others stored, so it has to run after them. A file that
// falls short of its version does not by itself stop the processing, while an unusable number from
// the server does.
constexpr char kSelf[] = "processParameters";
constexpr int kCatalogType = 5;
constexpr int kUseConfigType = 4;
constexpr int kCatalogPluginDelay = 5;
constexpr int kFirstSoftwareScanDelay = 10;
// A server that keeps sending versions short of the announced one ends the walk here.
constexpr int kCatalogStepsMax = 1000;
constexpr const char *kLocalPlatforms[] = {"Solaris"};
constexpr const char *kRemotePlatforms[] = {"Solaris", "Solaris", "ULX", "HPUX", "Linux"};

// One platform's catalogues; false (with the result in *s) when the processing ends.
bool platformCatalogues(PropList *list, const char *localDir, const char *platform, bool *remote,
                        Step *s) {
  int majorId = getCatalogMajorVersionCacheID(platform);
  int minorId = getCatalogMinorVersionCacheID(platform);
  int hashId = getCatalogHashCacheID(platform);
  if (majorId < 0 || minorId < 0 || hashId < 0) {
    ZYL_ERROR(TRACE_SERVICES,
              majorId < 0 || minorId < 0
                  ? "Catalog version cache ID for platform %s could not be retrieved"
                  : "Catalog hash cache ID for platform %s could not be retrieved",
              platform);
    *s = Step::end(0);
    return false;
  }
  zyl_int64 hash = 0;
  ZylVersion cached{0, 0}, target{0, 0};
  if (!cacheRead(hashId, &hash) || !cacheRead(majorId, &cached.major) ||
      !cacheRead(minorId, &cached.minor)) {
    *s = Step::end(0);
    return false;
  }
  for (const char *key : {"catalogMajorVersion", "catalogMinorVersion"}) {
    zyl_int64 *v = strcmp(key, "catalogMajorVersion") == 0 ? &target.major : &target.minor;
    if (!value64(list, key, v)) {
      *s = Step::end(0);
      return false;
    }
    if (*v < 0) {
      ZYL_ERROR(TRACE_SERVICES, "%s(%lu) < 0", key, static_cast<long>(*v));
      *s = Step::end(0);
      return false;
    }
  }
  bool took = false;
  if (cmpZylVersion(cached, target) < 0) {
    // Within the same major the walk asks for the next minor; on a new major it begins at minor 0.
    // From 7.3 to 7.5 the requests are 7.4 and 7.5; from 6.9 to 7.2 they are 7.0, 7.1 and 7.2, if
    // each delivers what it asks for.
    ZylVersion next = {target.major, cached.major == target.major ? cached.minor + 1 : 0};
    for (int step = 0; step < kCatalogStepsMax && cmpZylVersion(cached, target) < 0; ++step) {
      // Preset with the current hash, so it keeps a defined value when the call does not write it.
      zyl_int64 received = hash;
      ZylVersion got =
          updateScannerFile(kCatalogType, localDir, platform, hash, cached, next, &received);
      // Only a newer catalogue is progress: anything else ends the walk.
      if (cmpZylVersion(got, cached) <= 0) break;
      // Version and hash move on together, because the next request passes both as what the agent
      // now has.
      cached = got;
      hash = received;
      next.minor += 1;
      took = true;
    }
  }
  if (cmpZylVersion(cached, target) < 0) {
    ZYL_ERROR(TRACE_SERVICES, "Error while updating catalog.");
    // Falling short does not stop the processing: the cached numbers stay and the other platforms
    // follow. It does clear the flag shared by the whole walk, which catalogues stores at the end,
    // so one lagging platform turns remote scanning off for all of them.
    if (*remote) {
      *remote = false;
      ZYL_TRACE_MIN(TRACE_SERVICES, "Disable remote software scan.");
    }
    return true;
  }
  // Reached only when the target was met or nothing had to be fetched. A failed store is logged
  // and skips the plug-in, yet the processing goes on.
  if (setAgentCacheIntValue(majorId, target.major) != 0 ||
      setAgentCacheIntValue(minorId, target.minor) != 0 ||
      setAgentCacheIntValue(hashId, hash) != 0) {
    ZYL_ERROR(TRACE_SERVICES, "Error while saving catalog version and hash to agent cache.");
    return true;
  }
  // Only a Solaris catalogue fetched in this call schedules the plug-in, not one that was already
  // current.
  if (took && strcmp(platform, "Solaris") == 0) schedulePlugin(kCatalogPluginDelay);
  return true;
}

void dequeueUse() {
  dequeueCommand(zylSystemUseSnapshotCommand, nullptr);
  dequeueCommand(zylSystemUseReportCommand, nullptr);
}

// A snapshot command not yet queued is due at once, a report command one period from now: with
// 86400 the first report falls a day after the set. A period of 0 passes the checks. The result -1
// stands for a period the queue took but the cache did not.
Step usePeriods(PropList *list) {
  zyl_int64 snapshot = 0, report = 0, cached = 0;
  if (!value64(list, "useSnapshotPeriod", &snapshot)) return Step::end(0);
  if (snapshot < 0) {
    ZYL_ERROR(TRACE_SERVICES, "USE_SNAPSHOT_PERIOD(%lu) < 0", static_cast<long>(snapshot));
    return Step::end(0);
  }
  int32_t p = static_cast<int32_t>(snapshot);
  if (!scheduled(zylSystemUseSnapshotCommand)) push(zylSystemUseSnapshotCommand, now(), 0, p);
  if (!cacheRead(USE_SNAPSHOT_PERIOD_ID, &cached)) return Step::end(0);
  if (snapshot != cached && setCommandPeriod(zylSystemUseSnapshotCommand, p) == 0) {
    if (setAgentCacheIntValue(USE_SNAPSHOT_PERIOD_ID, snapshot) != 0) {
      ZYL_ERROR(TRACE_SERVICES, "processParameters: Could not write USE_SNAPSHOT_PERIOD to cache.");
      return Step::end(-1);
    }
    ZYL_TRACE_MIN(TRACE_SERVICES, "Use snapshot period: %d (old %d)", p, static_cast<int>(cached));
  }
  if (!value64(list, "useReportPeriod", &report)) return Step::end(0);
  if (report < 0) {
    ZYL_ERROR(TRACE_SERVICES, "USE_REPORT_PERIOD(%lu) < 0", static_cast<long>(report));
    return Step::end(0);
  }
  p = static_cast<int32_t>(report);
  if (!scheduled(zylSystemUseReportCommand)) push(zylSystemUseReportCommand, now() + p, 0, p);
  if (!cacheRead(USE_REPORT_PERIOD_ID, &cached)) return Step::end(0);
  // Comes after the push above, so a command that was not queued is put back even when its period
  // is unchanged.
  if (report == cached) return Step::next();
  bool never = false;
  if (!neverRun(USE_REPORT_CMD_ID, &never))
    ZYL_ERROR(TRACE_SERVICES, "%s: Error while getting cmds cache values for UseReport", kSelf);
  // A report that has not run yet is requeued to start one new period from now; otherwise only the
  // period is changed. When the queue refuses, the cached number stays old and the next set tries
  // again.
  if (never) {
    if (!repush(zylSystemUseReportCommand, now() + p, 0, p)) {
      ZYL_ERROR(TRACE_SERVICES, "%s: UseReport not scheduled", kSelf);
      return Step::next();
    }
    ZYL_TRACE_MIN(TRACE_SERVICES, "OK - UseReport updated");
  } else if (setCommandPeriod(zylSystemUseReportCommand, p) != 0) {
    return Step::next();
  }
  if (setAgentCacheIntValue(USE_REPORT_PERIOD_ID, report) != 0) {
    ZYL_ERROR(TRACE_SERVICES, "%s: Could not write USE_REPORT_PERIOD to cache.", kSelf);
    return Step::end(-1);
  }
  ZYL_TRACE_MIN(TRACE_SERVICES, "Use report period: %d (old %d)", p, static_cast<int>(cached));
  return Step::next();
}

// One scanner configuration file: the announced version made present, the version now present
// stored.
Step configuration(PropList *list, const char *localDir, const char *key, int type, int cacheId,
                   const char *negative) {
  zyl_int64 announced = 0, cached = 0;
  if (!value64(list, key, &announced)) return Step::end(0);
  // A null message switches the check for negative numbers off for this file.
  if (negative != nullptr && announced < 0) {
    ZYL_ERROR(TRACE_SERVICES, negative, static_cast<long>(announced));
    return Step::end(0);
  }
  if (!cacheRead(cacheId, &cached)) return Step::end(0);
  ZylVersion got = updateScannerFile(type, localDir, "", 0, makeZylVersion(cached, 0),
                                     makeZylVersion(announced, 0), nullptr);
  // Stores the version the call returned, not the announced one, so a fetch that fell short leaves
  // a difference for the next set.
  return cacheWrite(cacheId, got.major) ? Step::next() : Step::end(0);
}

}  // namespace

Step catalogues(PropList *list, const char *localDir) {
  // A running inventory skips the whole step: neither the catalogues nor the stored remote flag
  // change, and the later steps go on.
  if (isInventoryRunning()) {
    ZYL_TRACE_MIN(TRACE_SERVICES, "Catalog could not be updated - inventory scan is running.");
    return Step::next();
  }
  zyl_int64 remoteValue = 0;
  if (getPropValueNoTrace(list, "remoteScanEnabled") == nullptr ||
      !value64(list, "remoteScanEnabled", &remoteValue)) {
    ZYL_ERROR(TRACE_SERVICES, "%s: Could not read %s property from server.", kSelf,
              "remoteScanEnabled");
    return Step::end(0);
  }
  bool remote = remoteValue != 0;
  const char *const *platforms = remote ? kRemotePlatforms : kLocalPlatforms;
  // These counts have to match the lengths of the two arrays. They stay fixed when remote is
  // cleared on the way, so the remaining platforms are still visited.
  int count = remote ? 5 : 1;
  Step s;
  // From the end of the list: the local platform comes last, its second entry skipped.
  for (int i = count - 1; i >= 0; --i) {
    if (i > 0 && strcmp(platforms[i], "Solaris") == 0) continue;
    if (!platformCatalogues(list, localDir, platforms[i], &remote, &s)) return s;
  }
  return cacheWrite(REMOTE_SW_SCAN_ENABLED_ID, remote ? 1 : 0) ? Step::next() : Step::end(0);
}

Step useScanning(PropList *list, const char *localDir) {
  zyl_int64 enabled = 0;
  if (getPropValueNoTrace(list, "useScanEnabled") == nullptr ||
      !value64(list, "useScanEnabled", &enabled)) {
    ZYL_ERROR(TRACE_SERVICES, "%s: Could not read %s property from server.", kSelf,
              "useScanEnabled");
    return Step::end(0);
  }
  cacheWrite(USE_SCAN_ID, enabled);
  if (enabled == 0) {
    dequeueUse();
    cacheWrite(USE_SCAN_PERFORMED_ID, 0);
    return Step::next();
  }
  // Queues the two commands before the signature version is known; a version of 0 or a failed
  // set-up below takes them out again.
  Step s = usePeriods(list);
  if (s.stop) return s;
  zyl_int64 version = 0, cached = 0;
  if (!value64(list, "useSignaturesVersion", &version)) return Step::end(0);
  if (version < 0) {
    ZYL_ERROR(TRACE_SERVICES, "USE_SIGNATURES_VERSION_PROPERTY(%lu) < 0",
              static_cast<long>(version));
    return Step::end(0);
  }
  if (!cacheRead(USE_SIGNATURES_VERSION_ID, &cached)) return Step::end(0);
  if (version == 0) {
    cacheWrite(USE_SIGNATURES_VERSION_ID, 0);
    dequeueUse();
    cacheWrite(USE_SCAN_PERFORMED_ID, 0);
    return Step::next();
  }
  ZylVersion got = updateScannerFile(kUseConfigType, localDir, "", 0, makeZylVersion(cached, 0),
                                     makeZylVersion(version, 0), nullptr);
  cacheWrite(USE_SIGNATURES_VERSION_ID, got.major);
  // cached was read before the store above, so this compares with the previous version: with 3
  // cached and 4 announced the set-up runs, with 4 and 4 it does not. A failed set-up takes the
  // use commands out but does not stop the processing.
  if (version != cached && useSetupExecute() != 0) {
    ZYL_ERROR(TRACE_SERVICES, "%s: useSetupExecute failed", kSelf);
    dequeueUse();
    cacheWrite(USE_SCAN_PERFORMED_ID, 0);
  }
  return Step::next();
}

Step configurationFiles(PropList *list, const char *localDir) {
  struct File {
    const char *key;
    int type, cacheId;
    const char *negative;
  } const files[] = {
      {"hwScanConfigVersion", SCAN_HW, HW_SCAN_CONFIG_VERSION_ID,
       "HW_SCAN_CONFIG_VERSION_PROPERTY(%lu) < 0"},
      {"fullHwScanConfigVersion", SCAN_FULL_HW, FULL_HW_SCAN_CONFIG_VERSION_ID,
       "FULL_HW_SCAN_CONFIG_VERSION_PROPERTY(%lu) < 0"},
      {"swScanConfigVersion", SCAN_LOCAL_SW, SW_SCAN_CONFIG_VERSION_ID, nullptr},
      {"remoteSwScanConfigVersion", SCAN_REMOTE_SW, REMOTE_SW_SCAN_CONFIG_VERSION_ID,
       "REMOTE_SW_SCAN_CONFIG_VERSION_PROPERTY(%lu) < 0"},
  };
  // A stop skips the files after it; those already done keep their stored versions.
  for (const File &f : files) {
    Step s = configuration(list, localDir, f.key, f.type, f.cacheId, f.negative);
    if (s.stop) return s;
  }
  return Step::next();
}

Step firstSoftwareScan() {
  zyl_int64 performed = 0, config = 0, catalog = 0;
  int catalogId = getCatalogMajorVersionCacheID("Solaris");
  if (catalogId < 0) {
    ZYL_ERROR(TRACE_SERVICES,
              "Catalog version cache ID for platform Solaris could not be retrieved");
    return Step::end(0);
  }
  if (!cacheRead(SW_SCAN_PERFORMED_ID, &performed) ||
      !cacheRead(SW_SCAN_CONFIG_VERSION_ID, &config) || !cacheRead(catalogId, &catalog))
    return Step::end(0);
  // A catalogue major or configuration version of 0 counts as no file yet. Catalogue 7,
  // configuration 3 and performed 0 queue the scan; with performed at 1 nothing is queued.
  if (catalog == 0 || config == 0 || performed != 0) return Step::next();
  CommandSchedule run = {zylScanInventoryCommand, now() + kFirstSoftwareScanDelay, 0,
                         kFirstSoftwareScanDelay};
  if (pushCLICommand(&run, 0) == 0)
    ZYL_TRACE_MIN(TRACE_SERVICES, "SW scan scheduled in %d seconds from now",
                  kFirstSoftwareScanDelay);
  else
    ZYL_ERROR(TRACE_SERVICES, "ERROR - SW scan not scheduled!");
  return Step::next();
}

}  // namespace qor::params
