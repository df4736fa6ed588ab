// The parameter processing in its fixed order: the old-version check, the inventory schedules,
// the service time-out and the periodic commands here; catalogues, self-update, use scanning and
// the scanner files in the files beside it. A missing or invalid value ends the processing and
// leaves what was applied before it.
#include <string.h>

#include <string>

#include "agent/cache/prop_cache.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/main/command_functions.h"
#include "agent/main/command_queue.h"
#include "agent/main/param_internal.h"
#include "agent/main/params.h"
#include "agent/main/scheduler.h"
#include "agent/main/upload_commands.h"
#include "agent/net/xvt_text.h"

// Applies one server parameter set as a chain of steps, each returning a Step; processParameters
// runs them in sequence, and the first one that stops supplies the return value. The inventory and
// periodic steps check a number, compare it with the agent cache and touch the queue only where
// the two differ or the command is not queued. The cache is thus the memory of what the queue
// already reflects, so a new start or period is stored only after the queue took it.
int full_hw_scan_scheduled = 0;

namespace qor::params {

namespace {

constexpr char kSelf[] = "processParameters";
constexpr zyl_int64 kMinimumTimeout = 30;
constexpr zyl_int64 kMinimumParamPeriod = 30;
constexpr int kExtraFullHwDelay = 10;
constexpr int kOldVersionResetDelay = 5;
constexpr int kIntervalLast = 3;  // ZYL_INTERVAL_MONTHS

std::string keyName(int id) {
  char name[64] = "";
  getAgentPropertiesKeyName(id, name);
  return name;
}

// The keys, messages and caches of one inventory schedule.
struct Inventory {
  const char *startKey, *typeKey, *valueKey;
  const char *startError, *typeError, *valueError;
  int startId, typeId, valueId;
  const char *trace, *update, *notScheduled;
  // Whether a failed store of type or count ends the processing: true for software, false for
  // hardware, which goes on with its schedule.
  bool checkStores;
  CommandFunction fn;
};

const Inventory kSoftware = {
    "swInvStartDate",
    "swInvRateType",
    "swInvRateValue",
    "SW_INV_START_DATE_PROPERTY(%lu) < 0",
    "SW_INV_RATE_TYPE_PROPERTY(%d) != ZYL_INTERVAL_ONCE, ZYL_INTERVAL_DAYS, ZYL_INTERVAL_WEEKS, "
    "ZYL_INTERVAL_MONTHS",
    "SW_INV_RATE_VALUE_PROPERTY(%d) < 0",
    SW_INVENTORY_START_ID,
    SW_INVENTORY_TYPE_ID,
    SW_INVENTORY_VALUE_ID,
    "down_param_out.div_info present. Inventory start: %lu, Old inventory start= %lu, now= %lu, "
    "rateType=%d",
    "Inventory schedule update",
    "ERROR - Command scan inventory not scheduled",
    true,
    zylScanInventoryCommand};

const Inventory kHardware = {
    "hwInvStartDate",
    "hwInvRateType",
    "hwInvRateValue",
    "HW_INV_START_DATE_PROPERTY(%lu) < 0",
    "HW_INV_RATE_TYPE_PROPERTY(%d) != ZYL_INTERVAL_ONCE, ZYL_INTERVAL_DAYS, ZYL_INTERVAL_WEEKS, "
    "ZYL_INTERVAL_MONTHS",
    "HW_INV_RATE_VALUE_PROPERTY(%d) < 0",
    HW_INVENTORY_START_ID,
    HW_INVENTORY_TYPE_ID,
    HW_INVENTORY_VALUE_ID,
    "down_param_out.div_info present. HW Inventory start: %lu, Old hw inventory start= %lu, "
    "now= %lu, rateType=%d",
    "HW Inventory schedule update",
    "ERROR - Command hw scan inventory not scheduled",
    false,
    zylSystemFullHWScanCommand};

// The start (ms), repetition unit and count of an inventory scan into its schedule and cache.
Step inventory(PropList *list, const Inventory &k) {
  zyl_int64 startMs = 0;
  int type = 0, count = 0;
  if (!value64(list, k.startKey, &startMs)) return Step::end(0);
  if (startMs < 0) {
    ZYL_ERROR(TRACE_SERVICES, k.startError, static_cast<long>(startMs));
    return Step::end(0);
  }
  if (!value32(list, k.typeKey, &type)) return Step::end(0);
  if (type < 0 || type > kIntervalLast) {
    ZYL_ERROR(TRACE_SERVICES, k.typeError, type);
    return Step::end(0);
  }
  if (!value32(list, k.valueKey, &count)) return Step::end(0);
  if (count < 0) {
    ZYL_ERROR(TRACE_SERVICES, k.valueError, count);
    return Step::end(0);
  }
  zyl_int64 cachedStart = 0;
  if (!cacheRead(k.startId, &cachedStart)) return Step::end(0);
  // Done before the start is compared, so a set that changes only type or count still updates them
  // in the cache while the queue entry stays.
  bool stored = cacheWrite(k.typeId, type) && cacheWrite(k.valueId, count);
  if (k.checkStores && !stored) return Step::end(0);
  // Milliseconds to seconds: 1700000000000 becomes 1700000000, which is then shifted for the time
  // zone. The cached start is this corrected value, so the correction has to come before the
  // comparison.
  int32_t start = static_cast<int32_t>(startMs / 1000);
  correctWithTimeZone(&start);
  int64_t t = now();
  ZYL_TRACE_MIN(TRACE_SERVICES, k.trace, static_cast<long>(start), static_cast<long>(cachedStart),
                static_cast<long>(t), type);
  // Nothing to do when the same start is already queued, or when a one-time scan (type 0) lies in
  // the past. With t = 1000 and start = 900, type 0 is skipped, while type 1 is queued with its
  // past start unless 900 is cached and the command is queued.
  if ((start == cachedStart && scheduled(k.fn)) || (start < t && type == 0)) return Step::next();
  ZYL_TRACE_MIN(TRACE_SERVICES, k.update);
  if (!repush(k.fn, start, 0, 0)) {
    ZYL_ERROR(TRACE_SERVICES, k.notScheduled);
    return Step::next();
  }
  // Stored only after the push worked: a cached start that was not queued would look like a
  // finished update to the next set.
  return cacheWrite(k.startId, start) ? Step::next() : Step::end(0);
}

// Only the first letters count: a value beginning with "no" takes the command out without reading
// the hwInv keys, one beginning with "yes" schedules it, and other values end the processing with
// 0.
Step fullHardware(PropList *list) {
  const char *enabled = getPropValue(list, "hwScanEnabled");
  if (enabled == nullptr) {
    ZYL_ERROR(TRACE_SERVICES,
              "ERROR - null value for hwScanEnabled property, probably server didn't sent it!");
    return Step::end(0);
  }
  if (strncmp(enabled, "no", 2) == 0) {
    dequeueCommand(zylSystemFullHWScanCommand, nullptr);
    ZYL_TRACE_MIN(TRACE_SERVICES, "Command hw scan inventory disabled");
    return Step::next();
  }
  if (strncmp(enabled, "yes", 3) != 0) {
    ZYL_ERROR(TRACE_SERVICES, "ERROR - wrong value of hwScanEnabled property: %s", enabled);
    return Step::end(0);
  }
  Step s = inventory(list, kHardware);
  // The extra scan comes on top of the regular schedule, and only if that did not stop. The flag
  // is set only when the push worked, so a later set retries a failed one.
  if (s.stop || full_hw_scan_scheduled != 0) return s;
  int64_t t = now();
  CommandSchedule extra = {zylSystemFullHWScanCommand, t + kExtraFullHwDelay, 0, kExtraFullHwDelay};
  if (pushCLICommand(&extra, 0) == 0) {
    ZYL_TRACE_MIN(TRACE_SERVICES, "%s - full hw scan command scheduled from now %d, start at %d",
                  kSelf, static_cast<int>(t), static_cast<int>(extra.start));
    full_hw_scan_scheduled = 1;
  } else {
    ZYL_ERROR(TRACE_SERVICES, "ERROR - command not scheduled");
  }
  return s;
}

// The caller reads cached before the first step, so an unreadable cache ends the processing before
// a schedule changes. Values under 30 are raised before the comparison: a server that keeps
// sending 10 finds 30 in the cache and causes no further write.
Step serviceTimeout(PropList *list, zyl_int64 cached) {
  zyl_int64 timeout = 0;
  if (!value64(list, "serviceTimeout", &timeout)) return Step::end(0);
  if (timeout < kMinimumTimeout) timeout = kMinimumTimeout;
  if (timeout == cached) {
    ZYL_TRACE_MID(TRACE_SERVICES, "The current service timeout is %d", static_cast<int>(timeout));
    return Step::next();
  }
  if (!cacheWrite(SERVICE_TIMEOUT_ID, timeout)) return Step::end(0);
  ZYL_TRACE_MIN(TRACE_SERVICES, "New service timeout %d, old %d", static_cast<int>(timeout),
                static_cast<int>(cached));
  return Step::next();
}

struct Periodic {
  const char *key;
  CommandFunction fn;
  int cacheId;
  const char *error, *line;
  // Lower bound applied after the check for positive numbers: a paramPeriod of 5 becomes 30. With
  // 0 the period stays as sent.
  zyl_int64 raiseTo;
};

const Periodic kPeriodic[] = {
    {"sysConfUpdatePeriod", zylSystemConfigurationUpdateCommand, HW_SCAN_PERIOD_ID,
     "SYS_CONF_UPDATE_PERIOD_PROPERTY(%lu) <= 0", "System configuration update period: %d (old %d)",
     0},
    {"uploadDataPeriod", zylAgentUploadDataCommand, DATA_UPLOAD_PERIOD_ID,
     "UPLOAD_DATA_PERIOD_PROPERTY(%lu) <= 0", "Data upload period: %d (old %d)", 0},
    {"pingPeriod", zylAgentCheckConnCommand, PING_PERIOD_ID, "PING_PERIOD_PROPERTY(%lu) <= 0",
     "Ping servers period: %d (old %d)", 0},
    {"paramPeriod", zylAgentDownloadParametersCommand, DOWNLOAD_PARAMETERS_PERIOD_ID,
     "PARAM_PERIOD_PROPERTY(%lu) <= 0", "Download parameters period: %d (old %d)",
     kMinimumParamPeriod},
};

Step periodic(PropList *list, const Periodic &p) {
  zyl_int64 period = 0;
  if (!value64(list, p.key, &period)) return Step::end(0);
  if (period <= 0) {
    ZYL_ERROR(TRACE_SERVICES, p.error, static_cast<long>(period));
    return Step::end(0);
  }
  if (period < p.raiseTo) period = p.raiseTo;
  if (!scheduled(p.fn)) push(p.fn, now(), 0, static_cast<int32_t>(period));
  zyl_int64 cached = 0;
  if (!cacheRead(p.cacheId, &cached)) return Step::end(0);
  // The cache follows the queue: it is written only when the queue took the period, so after a
  // failure the two numbers still differ and the next set tries again.
  if (period != cached && setCommandPeriod(p.fn, static_cast<int32_t>(period)) == 0) {
    if (!cacheWrite(p.cacheId, period)) return Step::end(0);
    ZYL_TRACE_MIN(TRACE_SERVICES, p.line, static_cast<int>(period), static_cast<int>(cached));
  }
  return Step::next();
}

}  // namespace

bool value64(PropList *list, const char *key, zyl_int64 *out) {
  const char *text = getPropValue(list, key);
  if (text == nullptr) return false;
  if (stringToZylInt64(text, out) == 1) return true;
  ZYL_ERROR(TRACE_SERVICES, "%s: wrong value of %s property: %s", kSelf, key, text);
  return false;
}

bool value32(PropList *list, const char *key, int *out) {
  const char *text = getPropValue(list, key);
  if (text == nullptr) return false;
  if (stringToInt(text, out) == 1) return true;
  ZYL_ERROR(TRACE_SERVICES, "%s: wrong value of %s property: %s", kSelf, key, text);
  return false;
}

bool cacheRead(int id, zyl_int64 *out) {
  if (getAgentCacheIntValue(id, out) == 0) return true;
  ZYL_ERROR(TRACE_SERVICES, "%s: Could not read %s from cache.", kSelf, keyName(id).c_str());
  return false;
}

bool cacheWrite(int id, zyl_int64 value) {
  if (setAgentCacheIntValue(id, value) == 0) return true;
  ZYL_ERROR(TRACE_SERVICES, "%s: Could not save %s to cache.", kSelf, keyName(id).c_str());
  return false;
}

int64_t now() { return qor::agent::schedulerNow(); }

bool scheduled(CommandFunction fn) { return isCommandScheduled(fn) == 1; }

bool push(CommandFunction fn, int64_t start, int64_t end, int32_t period) {
  CommandSchedule s = {fn, start, end, period};
  return pushCommand(&s, 0) == 0;
}

// The old entry goes first, so a failed push leaves the command out of the queue altogether.
// Callers that cache the new value do so only after a true return.
bool repush(CommandFunction fn, int64_t start, int64_t end, int32_t period) {
  dequeueCommand(fn, nullptr);
  return push(fn, start, end, period);
}

// A command counts as never run only while both times are 0, so a try without an execution already
// ends that state. On failure *never is left as it was; the callers preset it to false.
bool neverRun(int commandCacheId, bool *never) {
  const int fields[] = {CMD_FIELD_LAST_EXEC, CMD_FIELD_LAST_TRY};
  zyl_int64 values[2] = {0, 0};
  if (getCmdsCacheCommandIntValues(commandCacheId, fields, 2, values) != 0) return false;
  *never = values[0] == 0 && values[1] == 0;
  return true;
}

}  // namespace qor::params

using namespace qor::params;

int processParameters(PropList *list, const char *localDir) {
  return qor::guarded(0, [&]() -> int {
    // An older announced version (-1) schedules a cache reset and returns 1, although none of the
    // set is applied.
    int old = checkOldVersions(list);
    if (old == -1) {
      ZYL_TRACE_MIN(TRACE_SERVICES,
                    "Old scanner file version received in Download Parameters. Scheduling Reset "
                    "Cache.");
      scheduleResetCache(kOldVersionResetDelay);
      return 1;
    }
    if (old == 0) return 0;
    zyl_int64 timeout = 0;
    if (!cacheRead(SERVICE_TIMEOUT_ID, &timeout)) return 0;
    Step s = inventory(list, kSoftware);
    if (!s.stop) s = fullHardware(list);
    if (!s.stop) s = serviceTimeout(list, timeout);
    for (const Periodic &p : kPeriodic)
      if (!s.stop) s = periodic(list, p);
    if (!s.stop) s = catalogues(list, localDir);
    if (!s.stop) s = selfUpdate(list);
    if (!s.stop) s = useScanning(list, localDir);
    if (!s.stop) s = configurationFiles(list, localDir);
    if (s.stop) return s.result;
    // Comes after the steps that fetch scanner files, and is not reached when one of them stopped.
    cleanUpScannerDir("");
    const char *guid = getPropValue(list, "serverGUID");
    if (guid == nullptr) return 0;
    setAgentCacheCharValue(SERVER_GUID_ID, guid);
    // Has to follow catalogues and configurationFiles, since it reads from the cache the versions
    // they stored.
    s = firstSoftwareScan();
    if (s.stop) return s.result;
    // Only a set that got through to the end reaches this call; the returns above leave without
    // it.
    writeAllToAgentCache();
    ZYL_TRACE_MIN(TRACE_SERVICES, "%s - Parameters updated", kSelf);
    ZYL_TRACE_MID(TRACE_SERVICES, "%s - Returning %d", kSelf, 1);
    return 1;
  });
}
