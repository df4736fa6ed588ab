// The queue's state in cmds.properties, and the display records of the -cmds option.
#include <math.h>
#include <stdlib.h>

#include "agent/cache/prop_cache.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/main/command_queue.h"
#include "agent/main/main_limits.h"
#include "agent/main/queue_lock.h"

namespace {

using qor::agent::kConnPScale;

// The fields of a command in file order (the ID field is the cache layer's own).
constexpr int kSavedFields[] = {CMD_FIELD_ACTIVE,        CMD_FIELD_START,         CMD_FIELD_END,
                                CMD_FIELD_PERIOD,        CMD_FIELD_LAST_TRY,      CMD_FIELD_LAST_EXEC,
                                CMD_FIELD_CURRENT_PERIOD, CMD_FIELD_HIST_LAST_TRY, CMD_FIELD_HIST_LAST_EXEC};
// Sizes the value arrays below. The order of kSavedFields, toFields and fromFields must agree,
// since values are matched by position alone; a new field has to be added to all three.
constexpr unsigned kSavedFieldCount = sizeof kSavedFields / sizeof kSavedFields[0];

void toFields(const CommandQueueEntry &e, zyl_int64 values[kSavedFieldCount]) {
  // A field listed in kSavedFields but left out here would be saved as 0, because missing
  // initializers become zero. The context area is not among the saved fields.
  const zyl_int64 v[kSavedFieldCount] = {e.Active,  e.Start,         e.End,
                                         e.Period,  e.LastTry,       e.LastExec,
                                         e.CurrentPeriod, e.HistLastTry, e.HistLastExec};
  for (unsigned i = 0; i < kSavedFieldCount; ++i) values[i] = v[i];
}

// Clamps instead of wrapping: a stored 3000000000 becomes 2147483647, not a negative period.
int32_t narrow(zyl_int64 v) {
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

void fromFields(const zyl_int64 v[kSavedFieldCount], CommandQueueEntry *e) {
  // Any stored value other than 0 becomes 1, so the code that counts or compares Active sees just
  // two values.
  e->Active = v[0] != 0 ? 1 : 0;
  e->Start = v[1];
  e->End = v[2];
  e->Period = narrow(v[3]);
  e->LastTry = v[4];
  e->LastExec = v[5];
  e->CurrentPeriod = narrow(v[6]);
  e->HistLastTry = v[7];
  e->HistLastExec = v[8];
}

zyl_int64 general(int id) {
  zyl_int64 value = 0;
  // A value that cannot be read counts as 0, which stays distinct from the -1 that marks a queue
  // never saved.
  if (getCmdsCacheGeneralIntValue(id, &value) != 0) value = 0;
  return value;
}

}  // namespace

// Works in two stages: the values are set in the cache layer, then written to the file together.
// Errors are collected with |= so that one bad value does not keep the others from being set.
int updateToCmdsCache(const CommandQueueCache &cache) {
  int rc = 0;
  // The probability is stored as a scaled whole number; the fraction cut off here is lost on the
  // next load.
  long double scaled = truncl(cache.ConnP * kConnPScale);
  rc |= setCmdsCacheGeneralIntValue(COMMAND_QUEUE_STAT_STATUS_ID, cache.Status);
  rc |= setCmdsCacheGeneralIntValue(COMMAND_QUEUE_STAT_ON_ID, cache.On);
  rc |= setCmdsCacheGeneralIntValue(COMMAND_QUEUE_STAT_CONN_ID, cache.Conn);
  rc |= setCmdsCacheGeneralIntValue(COMMAND_QUEUE_STAT_CONNP_ID, static_cast<zyl_int64>(scaled));
  rc |= setCmdsCacheGeneralIntValue(COMMAND_QUEUE_STAT_UPDATE_ID, cache.Update);
  rc |= setCmdsCacheGeneralIntValue(COMMAND_QUEUE_STAT_LAST_UPDATE_ID, cache.LastUpdate);
  for (int i = 0; i < COMMAND_COUNT; ++i) {
    int key = getCmdsCacheIdForCommand(i);
    // A command without a key in the cache is passed over and does not count as an error.
    if (key < 0) continue;
    zyl_int64 values[kSavedFieldCount];
    toFields(cache.entries[i], values);
    for (unsigned f = 0; f < kSavedFieldCount; ++f)
      rc |= setCmdsCacheCommandIntValue(key, kSavedFields[f], values[f]);
  }
  if (rc != 0) ZYL_ERROR(TRACE_CORE, "updateToCmdsCache - Error setting a value of the commands cache");
  // The file is written even after a failed set, so the values that were accepted still reach it.
  if (writeAllToCmdsCache() != 0) rc = 1;
  return rc != 0 ? 1 : 0;
}

int updateFromCmdsCache(CommandQueueCache *cache) {
  int read = readAllFromCmdsCache();
  // A result of 1 ends the load before the queue is touched; other failures continue with default
  // values.
  if (read == 1) return 1;
  if (read != 0) {
    // An unusable file counts as no saved queue: the queue starts afresh.
    ZYL_ERROR(TRACE_CORE, "updateFromCmdsCache - commands cache unreadable, starting a new queue");
    if (setCmdsCacheAllDefaultValues() != 0) return 1;
  }
  zyl_int64 status = general(COMMAND_QUEUE_STAT_STATUS_ID);
  cache->Status = narrow(status);
  cache->On = narrow(general(COMMAND_QUEUE_STAT_ON_ID));
  cache->Conn = narrow(general(COMMAND_QUEUE_STAT_CONN_ID));
  cache->ConnP = static_cast<long double>(general(COMMAND_QUEUE_STAT_CONNP_ID)) / kConnPScale;
  // A stored value outside 0 to 1 becomes 1, the highest probability, whichever side it lies on.
  if (cache->ConnP < 0 || cache->ConnP > 1) cache->ConnP = 1;
  cache->Update = general(COMMAND_QUEUE_STAT_UPDATE_ID);
  cache->LastUpdate = general(COMMAND_QUEUE_STAT_LAST_UPDATE_ID);
  for (int i = 0; i < COMMAND_COUNT; ++i) {
    CommandQueueEntry &e = cache->entries[i];
    // Set before the key is checked, so entries without saved values are numbered too;
    // dequeueCommand uses ID as an index and invScanSchedule uses it to choose the scan.
    e.ID = i;
    int key = getCmdsCacheIdForCommand(i);
    if (key < 0) continue;
    zyl_int64 values[kSavedFieldCount];
    // Leaving here keeps what was already loaded: the general state and the earlier entries have
    // been overwritten.
    if (getCmdsCacheCommandIntValues(key, kSavedFields, kSavedFieldCount, values) != 0) return 1;
    fromFields(values, &e);
  }
  if (status == -1) {
    // The -1 must not remain as the status: it has all bits set and would match every nonzero mask
    // of the table. The entries have been loaded by this point, also when the result is 6.
    cache->Status = QUEUE_STATUS_NEW;
    return 6;
  }
  return 0;
}

// Takes no lock itself, unlike dumpToCmdsCache.
int restoreFromCmdsCache(void) { return updateFromCmdsCache(&commandQueue.cache); }

namespace qor::agent {

void getActiveCmdsSchedulingInfo(CommandQueue &queue, CommandSchedulingInfo **out, int *count) {
  *out = nullptr;
  *count = 0;
  int64_t now = qor::timing::hostNow();
  int active = 0;
  for (int i = 0; i < COMMAND_COUNT; ++i) active += queue.cache.entries[i].Active != 0;
  if (active == 0) return;
  CommandSchedulingInfo *info =
      static_cast<CommandSchedulingInfo *>(calloc(static_cast<size_t>(active), sizeof *info));
  // Running out of memory looks to the caller like having no active commands: NULL and 0.
  if (info == nullptr) return;
  int n = 0;
  for (int i = 0; i < COMMAND_COUNT; ++i) {
    CommandQueueEntry &e = queue.cache.entries[i];
    if (e.Active == 0) continue;
    // The rule may change the entry: defSchedule can lower CurrentPeriod and invScanSchedule sets
    // Period. It therefore has to run before the period is read below.
    int32_t wait = queue.table[i].schedFn(&e, now);
    // A command with no further run gets no record, so n can end up smaller than the active count
    // that sized the array.
    if (wait == -1) continue;
    CommandSchedulingInfo &r = info[n++];
    r.commandId = i;
    r.name = queue.table[i].name;
    r.unit = kSchedulingUnitSeconds;
    // During retries the shorter period is shown: with CurrentPeriod 600 and Period 3600 the
    // record says 600.
    r.period = e.CurrentPeriod != 0 ? e.CurrentPeriod : e.Period;
    // The rule gives a distance, not a time: now 1000 and a wait of 500 give 1500.
    r.next = now + wait;
    r.lastExec = e.HistLastExec;
    r.lastTry = e.HistLastTry;
  }
  if (n == 0) {
    // Active commands without a next run leave an empty array; it is freed so that *out stays NULL
    // whenever *count is 0.
    free(info);
    return;
  }
  *out = info;
  *count = n;
}

}  // namespace qor::agent

void getActiveCmdsSchedulingInfo(CommandSchedulingInfo **out, int *count) {
  qor::agent::getActiveCmdsSchedulingInfo(commandQueue, out, count);
}

// Replaces the period in seconds of the two scan records with the configured interval and its
// unit; the other records keep theirs.
void refineInventorySchedulingInfo(CommandSchedulingInfo *info, int count) {
  for (int i = 0; i < count; ++i) {
    CommandSchedulingInfo &r = info[i];
    if (r.commandId != CMD_INVENTORY_SCAN && r.commandId != CMD_FULL_HARDWARE_SCAN) continue;
    bool software = r.commandId == CMD_INVENTORY_SCAN;
    zyl_int64 value = 0;
    zyl_int64 unit = 0;
    // Both values are read before either is stored. If one read fails, the record keeps its period
    // in seconds with the matching unit, never a mix of the two.
    if (getAgentCacheIntValue(software ? SW_INVENTORY_VALUE_ID : HW_INVENTORY_VALUE_ID, &value) != 0) {
      ZYL_ERROR(TRACE_CORE, "Could not read period value from cache.");
      continue;
    }
    if (getAgentCacheIntValue(software ? SW_INVENTORY_TYPE_ID : HW_INVENTORY_TYPE_ID, &unit) != 0) {
      ZYL_ERROR(TRACE_CORE, "Could not read period unit from cache.");
      continue;
    }
    r.period = static_cast<int32_t>(value);
    r.unit = static_cast<int>(unit);
  }
}
