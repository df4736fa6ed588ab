// cmds.properties: the command queue kept across restarts, six statistics and ten fields of each
// of twelve commands.
#include <stdio.h>
#include <string.h>

#include "agent/cache/cache_engine.h"
#include "agent/cache/prop_cache.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/guarded.h"

namespace {

using qor::cache::CacheSpec;
using qor::cache::CacheStore;

// The position is the id minus 201, so the order must follow CmdsCacheGeneralParameter. The checks
// look for these same words in the file's list: after a rename, a value saved under the old key
// counts as missing.
const char *const kGeneralKeys[kCmdsGeneralCount] = {
    "commandQueueCacheStatStatus", "commandQueueCacheStatOn",     "commandQueueCacheStatConn",
    "commandQueueCacheStatConnP",  "commandQueueCacheStatUpdate", "commandQueueCacheStatLastUpdate",
};
// In the order of the command ids, 207 to 218. The longest key built from these,
// "CheckConnectionStatus.CurrentPeriod", takes 35 of the 39 characters that a key may have.
const char *const kCommandNames[kCmdsCommandCount] = {
    "CheckConnectionStatus", "PlugIn",     "CertificatePolling", "DownloadParameters",
    "InventoryScan",         "HardwareScan", "FullHardwareScan", "UploadData",
    "DeleteData",            "UseSnapshot",  "UseReport",        "SelfUpdate",
};
// In the order of CmdsCacheCommandField, whose numbers start at 1: field 3 is found at position 2.
const char *const kFieldNames[kCmdsFieldCount] = {
    "ID",      "Active",   "Start",         "End",         "Period",
    "LastTry", "LastExec", "CurrentPeriod", "HistLastTry", "HistLastExec",
};

// The statistic 201 says whether a queue was ever saved.
const zyl_int64 defaultGeneralIntValues[kCmdsGeneralCount] = {-1, 0, 0, 0, 0, 0};
// One default per field, shared by all commands; the "ID" field gets its command id on opening.
const zyl_int64 defaultCommandsIntValues[kCmdsFieldCount] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The index functions below check no ranges, so ids and fields from outside must pass these tests
// first. Id 200 would otherwise become -1 cast to size_t, far beyond the last entry.
bool isGeneralId(int id) { return id >= kCmdsFirstGeneralId && id <= kCmdsLastGeneralId; }
bool isCommandId(int id) { return id >= kCmdsFirstCommandId && id <= kCmdsLastCommandId; }
bool isField(int field) { return field >= kCmdsFirstField && field <= kCmdsLastField; }

size_t generalIndex(int id) { return static_cast<size_t>(id - kCmdsFirstGeneralId); }
// Lays the ten fields of a command side by side behind the six statistics. Command 208, field 3
// gives 6 + 1 * 10 + 2 = 18; the last entry, command 218, field 10, gives 6 + 11 * 10 + 9 = 125.
size_t commandIndex(int commandId, int field) {
  return kCmdsGeneralCount + static_cast<size_t>(commandId - kCmdsFirstCommandId) * kCmdsFieldCount +
         static_cast<size_t>(field - kCmdsFirstField);
}
bool isGeneralIndex(size_t index) { return index < kCmdsGeneralCount; }
int generalIdAt(size_t index) { return kCmdsFirstGeneralId + static_cast<int>(index); }
// Together with fieldAt this undoes commandIndex, for indexes from 6 up only, since a smaller one
// would wrap in the subtraction. Index 18 gives 12 / 10 = 1, hence command 208, and 12 % 10 = 2,
// hence field 3.
int commandIdAt(size_t index) {
  return kCmdsFirstCommandId + static_cast<int>((index - kCmdsGeneralCount) / kCmdsFieldCount);
}
int fieldAt(size_t index) {
  return kCmdsFirstField + static_cast<int>((index - kCmdsGeneralCount) % kCmdsFieldCount);
}

// The ten entries of a command share its id: indexes 6 to 15 all give 207, so the id alone does
// not tell which field is meant.
int idOf(size_t index) { return isGeneralIndex(index) ? generalIdAt(index) : commandIdAt(index); }
// Like checkAt and defaultAt, turns the store's flat index back into ids and passes them to the
// public functions, so that the engine and outside callers follow the same rules.
int keyNameAt(size_t index, char *buffer) {
  return isGeneralIndex(index) ? getCmdsGeneralPropertiesKeyName(generalIdAt(index), buffer)
                               : getCmdsCommandPropertiesKeyName(commandIdAt(index),
                                                                 fieldAt(index), buffer);
}
int checkAt(PropList *list, size_t index) {
  return isGeneralIndex(index)
             ? checkCmdsCacheGeneralParameter(list, generalIdAt(index))
             : checkCmdsCacheCommandParameter(list, commandIdAt(index), fieldAt(index));
}
int defaultAt(size_t index) {
  return isGeneralIndex(index) ? setCmdsCacheGeneralDefaultValue(generalIdAt(index))
                               : setCmdsCacheCommandDefaultValue(commandIdAt(index), fieldAt(index));
}

// Filled by position, so the order must match the members of CacheSpec. All 126 entries are
// integers, hence the text count of 0. The true asks for a reset also when a load failed on a
// lock.
const CacheSpec kCmdsSpec = {
    kCmdsCacheFileName,
    kCmdsEntryCount,
    0,
    idOf,
    keyNameAt,
    initAllCmdsCacheValues,
    checkAt,
    defaultAt,
    setCmdsCacheAllDefaultValues,
    true,
    "PropCache: Cannot create mutex for cmds.properties",
    "PropCache: Initializing cmds.properties cache in following location: %s",
    "PropCache: Loading all parameters from cmds.properties cache file",
    "Error locking mutex!",
    "PropCache: Cannot read properties from cmds.properties file! File seems corrupted!",
    "PropCache: Size of properties list read from file cmds.properties: %d",
    "PropCache: Too few parameters (no=%d) in cmds.properties file, cache corrupted",
    "PropCache: Dumping all CmdsCache to cmds.properties cache file",
};

// The first caller creates the store. It keeps a reference to the spec, not a copy, so kCmdsSpec
// has to live as long as the store does.
CacheStore &store() {
  // Never destroyed: threads and exit handlers may still reach the cache while the process ends.
  static CacheStore *cmdsCache = new CacheStore(kCmdsSpec);
  return *cmdsCache;
}

// The cast passes a negative value on in its unsigned form: the default -1 of statistic 201
// becomes 18446744073709551615.
void traceValue(const char *format, size_t index, zyl_int64 value) {
  char text[kZylInt64TextSize];
  zylUInt64toA(text, static_cast<uint64_t>(value));
  ZYL_TRACE_MAX(TRACE_CORE, format, store().key(index), text);
}

// One value in or out under its entry's mutex (the locking functions log their failures).
int setAt(size_t index, zyl_int64 value, int (*lock)(size_t), int (*unlock)(size_t)) {
  if (lock(index) != 0) return 1;
  store().storeInt(index, value);
  // The new value is already stored here, so a result of 1 does not prove that the old one is
  // still in place.
  if (unlock(index) != 0) return 1;
  // Traced from the argument after the unlock, because another thread may have changed the entry
  // by now.
  traceValue("PropCache: Set %s=%s", index, value);
  return 0;
}

int getAt(size_t index, zyl_int64 *value, int (*lock)(size_t), int (*unlock)(size_t)) {
  if (lock(index) != 0) return 1;
  // Copied under the mutex; the trace after the unlock uses this copy instead of reading the entry
  // again without protection.
  zyl_int64 held = store().intValue(index);
  *value = held;
  // The caller's variable is already written, so it has changed even when a failed unlock gives 1.
  if (unlock(index) != 0) return 1;
  traceValue("PropCache: Get %s=%s", index, held);
  return 0;
}

// This and the next three are the lock and unlock arguments of setAt and getAt. They go through
// the public functions, which check the ids again and trace the call.
int lockGeneralAt(size_t index) { return lockMutexForCmdsGeneralParameter(generalIdAt(index)); }
int unlockGeneralAt(size_t index) { return unlockMutexForCmdsGeneralParameter(generalIdAt(index)); }
int lockCommandAt(size_t index) {
  return lockMutexForCmdsCommandParameter(commandIdAt(index), fieldAt(index));
}
int unlockCommandAt(size_t index) {
  return unlockMutexForCmdsCommandParameter(commandIdAt(index), fieldAt(index));
}

}  // namespace

// deleteCache asks this first and leaves the file alone when nothing was stored since it was last
// read or written.
bool qor::cache::cmdsCacheChanged() { return store().changed(); }

int initCmdsCache(void) {
  return qor::guarded(1, [&]() -> int { return store().open(); });
}

int initCmdsCacheReadOnly(void) {
  return qor::guarded(1, [&]() -> int { return store().open(true); });
}

// deleteCache writes out both caches before it calls this, since closing destroys the mutexes, and
// returns this result as its own.
int closeCmdsCache(void) {
  return qor::guarded(1, [&]() -> int { return store().close(); });
}

int initAllCmdsCacheValues(void) {
  return qor::guarded(1, [&]() -> int {
    ZYL_TRACE_MID(TRACE_CORE, "PropCache: Initializing cmds.properties cache values");
    if (store().initEntries() != 0) return 1;
    // Puts 207 into index 6, 208 into index 16 and so on up to 218 into index 116.
    // setCmdsCacheAllDefaultValues relies on this, as it leaves the "ID" fields out.
    for (int command = kCmdsFirstCommandId; command <= kCmdsLastCommandId; ++command)
      store().storeInt(commandIndex(command, CMD_FIELD_ID), command);
    return 0;
  });
}

int getCmdsGeneralPropertiesKeyName(int id, char *buffer) {
  // A null buffer is logged with the same message as an unknown id, so the id in the log can be a
  // valid one.
  if (!isGeneralId(id) || buffer == nullptr) {
    ZYL_ERROR(TRACE_CORE, "PropCache: Unknown cmds.properties parameter: %d", id);
    return 1;
  }
  // This copy has no bound: the longest key needs 32 bytes with its NUL, and a buffer of
  // kCacheKeySize holds every key.
  strcpy(buffer, kGeneralKeys[generalIndex(id)]);
  return 0;
}

int getCmdsCommandPropertiesKeyName(int commandId, int field, char *buffer) {
  if (!isCommandId(commandId) || buffer == nullptr) {
    ZYL_ERROR(TRACE_CORE, "PropCache: Unknown cmds.properties commandId %d", commandId);
    return 1;
  }
  if (!isField(field)) {
    ZYL_ERROR(TRACE_CORE, "PropCache: Unknown cmds.properties parameter %d for command %d", field,
              commandId);
    return 1;
  }
  // Command 208 with field 3 gives "PlugIn.Start". The bound assumes that the buffer has
  // kCacheKeySize bytes, whatever its real size.
  snprintf(buffer, kCacheKeySize, "%s.%s", kCommandNames[commandId - kCmdsFirstCommandId],
           kFieldNames[field - kCmdsFirstField]);
  return 0;
}

int setCmdsCacheGeneralIntValue(int id, zyl_int64 value) {
  return qor::guarded(1, [&]() -> int {
    ZYL_TRACE_MAX(TRACE_CORE, "PropCache: Set cmds.properties cache parameter %d", id);
    if (!isGeneralId(id)) {
      ZYL_ERROR(TRACE_CORE, "PropCache: Unknown cmds.properties parameter: %d", id);
      return 1;
    }
    return setAt(generalIndex(id), value, lockGeneralAt, unlockGeneralAt);
  });
}

int getCmdsCacheGeneralIntValue(int id, zyl_int64 *value) {
  return qor::guarded(1, [&]() -> int {
    ZYL_TRACE_MAX(TRACE_CORE, "PropCache: Get value from cmds.properties cache for parameter %d",
                  id);
    if (!isGeneralId(id) || value == nullptr) {
      ZYL_ERROR(TRACE_CORE, "PropCache: Unknown cmds.properties parameter: %d", id);
      return 1;
    }
    return getAt(generalIndex(id), value, lockGeneralAt, unlockGeneralAt);
  });
}

int setCmdsCacheCommandIntValue(int commandId, int field, zyl_int64 value) {
  return qor::guarded(1, [&]() -> int {
    ZYL_TRACE_MAX(TRACE_CORE, "PropCache: Set cmds.properties cache parameter %d of command %d",
                  field, commandId);
    if (!isCommandId(commandId) || !isField(field)) {
      ZYL_ERROR(TRACE_CORE, "PropCache: Unknown cmds.properties command %d or its parameter %d",
                commandId, field);
      return 1;
    }
    return setAt(commandIndex(commandId, field), value, lockCommandAt, unlockCommandAt);
  });
}

int getCmdsCacheCommandIntValue(int commandId, int field, zyl_int64 *value) {
  return qor::guarded(1, [&]() -> int {
    ZYL_TRACE_MAX(TRACE_CORE,
                  "PropCache: Get value from cmds.properties cache for parameter %d of command %d",
                  field, commandId);
    if (!isCommandId(commandId) || !isField(field) || value == nullptr) {
      ZYL_ERROR(TRACE_CORE, "PropCache: Unknown cmds.properties command %d or its parameter %d",
                commandId, field);
      return 1;
    }
    return getAt(commandIndex(commandId, field), value, lockCommandAt, unlockCommandAt);
  });
}

// Each field is read under its own mutex, so the values are no common snapshot: another thread may
// store between two reads. After a failure the values read so far stay in the array.
int getCmdsCacheCommandIntValues(int commandId, const int *fields, unsigned count,
                                 zyl_int64 *values) {
  return qor::guarded(1, [&]() -> int {
    ZYL_TRACE_MAX(TRACE_CORE, "%s: Entry, command_id == %d, keys_len == %d", __func__, commandId,
                  static_cast<int>(count));
    int rc = 0;
    // With a count of 0 both arrays may be null; the result is then 0 and commandId is not
    // checked.
    if (count > 0 && (fields == nullptr || values == nullptr)) rc = 1;
    for (unsigned i = 0; rc == 0 && i < count; ++i) {
      if (getCmdsCacheCommandIntValue(commandId, fields[i], &values[i]) != 0) {
        ZYL_ERROR(TRACE_CORE, "%s: Could not read value for key %d", __func__, fields[i]);
        rc = 1;
      }
    }
    ZYL_TRACE_MAX(TRACE_CORE, "%s: Exit, rc == %d", __func__, rc);
    return rc;
  });
}

int writeAllToCmdsCache(void) {
  return qor::guarded(1, [&]() -> int { return store().flush(); });
}

int readAllFromCmdsCache(void) {
  return qor::guarded(1, [&]() -> int { return store().load(); });
}

// Looks only at the list and leaves the values in memory alone. An unknown id gives 1, which keeps
// it apart from the 3 for a missing or invalid value.
int checkCmdsCacheGeneralParameter(PropList *list, int id) {
  ZYL_TRACE_MAX(TRACE_CORE,
                "PropCache: Check whether cmds.properties cache general value for parameter %d "
                "is ok",
                id);
  if (!isGeneralId(id)) {
    ZYL_TRACE_MAX(TRACE_CORE, "PropCache: Given parameterIf outside of range, value: %d.", id);
    return 1;
  }
  return qor::cache::checkIntegerEntry(list, kGeneralKeys[generalIndex(id)]);
}

int checkCmdsCacheCommandParameter(PropList *list, int commandId, int field) {
  ZYL_TRACE_MAX(TRACE_CORE,
                "PropCache: Check whether cmds.properties cache command %d value for parameter "
                "%d is ok",
                commandId, field);
  if (!isCommandId(commandId) || !isField(field)) {
    // Traces the number that is out of range, the command first: 207 with field 11 traces 11, but
    // 219 with field 11 traces 219.
    ZYL_TRACE_MAX(TRACE_CORE, "PropCache: Given parameterIf outside of range, value: %d.",
                  isCommandId(commandId) ? field : commandId);
    return 1;
  }
  char key[kCacheKeySize];
  // Cannot fail, as both numbers passed the check above and key is a real buffer, so the result is
  // not tested.
  getCmdsCommandPropertiesKeyName(commandId, field, key);
  return qor::cache::checkIntegerEntry(list, key);
}

int setCmdsCacheGeneralDefaultValue(int id) {
  return qor::guarded(1, [&]() -> int {
    ZYL_TRACE_MAX(TRACE_CORE,
                  "PropCache: Setting default value to cmds.properties general "
                  "parameter: %d",
                  id);
    if (!isGeneralId(id)) {
      ZYL_ERROR(TRACE_CORE, "PropCache: Unknown cmds.properties parameter: %d", id);
      return 1;
    }
    // Stores without taking the entry's mutex, unlike setCmdsCacheGeneralIntValue.
    store().storeInt(generalIndex(id), defaultGeneralIntValues[generalIndex(id)]);
    return 0;
  });
}

int setCmdsCacheCommandDefaultValue(int commandId, int field) {
  return qor::guarded(1, [&]() -> int {
    ZYL_TRACE_MAX(TRACE_CORE,
                  "PropCache: Setting default value to cmds.properties parameter %d of command %d",
                  field, commandId);
    if (!isCommandId(commandId) || !isField(field)) {
      ZYL_ERROR(TRACE_CORE,
                "PropCache: Unknown cmds.properties command %d or command's parameter %d",
                commandId, field);
      return 1;
    }
    // The table starts at 0 and the fields at 1, so field 5 takes position 4, whichever the
    // command.
    store().storeInt(commandIndex(commandId, field), defaultCommandsIntValues[field - 1]);
    return 0;
  });
}

// Stops at the first failure, with the entries before it already reset. The inner loop begins at
// field 2 because the table holds 0 for field 1, which would replace the command id.
int setCmdsCacheAllDefaultValues(void) {
  return qor::guarded(1, [&]() -> int {
    for (int id = kCmdsFirstGeneralId; id <= kCmdsLastGeneralId; ++id)
      if (setCmdsCacheGeneralDefaultValue(id) != 0) return 1;
    // The "ID" fields keep the command ids that the opening put there.
    for (int command = kCmdsFirstCommandId; command <= kCmdsLastCommandId; ++command)
      for (int field = CMD_FIELD_ACTIVE; field <= kCmdsLastField; ++field)
        if (setCmdsCacheCommandDefaultValue(command, field) != 0) return 1;
    return 0;
  });
}

namespace {

// The trace follows the call and is written whether or not it succeeded, so a "Locking" line alone
// does not prove that the mutex was taken.
int lockOrUnlock(size_t index, bool lock, const char *format, int first, int second) {
  int rc = lock ? store().lockEntry(index) : store().unlockEntry(index);
  // A negative second means that the format has a single %d. A real second is a command id, 207 or
  // more, so the two cases cannot be confused.
  if (second < 0)
    ZYL_TRACE_MAX(TRACE_CORE, format, first);
  else
    ZYL_TRACE_MAX(TRACE_CORE, format, first, second);
  if (rc != 0) {
    ZYL_ERROR(TRACE_CORE, lock ? "PropCache: Error locking mutex!" : "PropCache: Error unlocking mutex!");
    return 1;
  }
  return 0;
}

int generalLock(int id, bool lock) {
  if (!isGeneralId(id)) {
    ZYL_ERROR(TRACE_CORE, "PropCache: Unknown cmds.properties parameter: %d", id);
    return 1;
  }
  return lockOrUnlock(generalIndex(id), lock,
                      lock ? "PropCache: Locking mutex for cmds.properties parameter: %d"
                           : "PropCache: Unlocking mutex for cmds.properties parameter: %d",
                      id, -1);
}

int commandLock(int commandId, int field, bool lock) {
  if (!isCommandId(commandId) || !isField(field)) {
    ZYL_ERROR(TRACE_CORE, "PropCache: Unknown cmds.properties command %d or command's parameter %d",
              commandId, field);
    return 1;
  }
  // The field goes before the command because both formats name the parameter first.
  return lockOrUnlock(
      commandIndex(commandId, field), lock,
      lock ? "PropCache: Locking mutex for cmds.properties parameter %d of command %d"
           : "PropCache: Unlocking mutex for cmds.properties parameter %d of command %d",
      field, commandId);
}

}  // namespace

// On 0 the caller holds the mutex and must give it back through unlockMutexForCmdsGeneralParameter
// with the same id. The functions that set and get a statistic take this mutex themselves.
int lockMutexForCmdsGeneralParameter(int id) {
  return qor::guarded(1, [&]() -> int { return generalLock(id, true); });
}
int unlockMutexForCmdsGeneralParameter(int id) {
  return qor::guarded(1, [&]() -> int { return generalLock(id, false); });
}
// Locks one field, not the command: holding field 3 of command 208 does not stop another thread
// from changing its field 4.
int lockMutexForCmdsCommandParameter(int commandId, int field) {
  return qor::guarded(1, [&]() -> int { return commandLock(commandId, field, true); });
}
int unlockMutexForCmdsCommandParameter(int commandId, int field) {
  return qor::guarded(1, [&]() -> int { return commandLock(commandId, field, false); });
}
