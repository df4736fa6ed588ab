// agent.properties: the agent's own persistent state, ids 101 to 149.
#include <string.h>

#include <string>

#include "agent/cache/cache_engine.h"
#include "agent/cache/prop_cache.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/guarded.h"

namespace {

using qor::cache::CacheSpec;
using qor::cache::CacheStore;

// Keys in id order, which is also the order of the file's lines.
const char *const kAgentKeys[kAgentEntryCount] = {
    "useSnapshotPeriod",          "useReportPeriod",
    "dataUploadPeriod",           "swInventoryStart",
    "swInventoryType",            "swInventoryValue",
    "hwInventoryStart",           "hwInventoryType",
    "hwInventoryValue",           "serviceTimeout",
    "catalogMajorVersionWindows", "catalogMinorVersionWindows",
    "catalogHashWindows",         "catalogMajorVersionSolaris",
    "catalogMinorVersionSolaris", "catalogHashSolaris",
    "catalogMajorVersionULX",     "catalogMinorVersionULX",
    "catalogHashULX",             "catalogMajorVersionHPUX",
    "catalogMinorVersionHPUX",    "catalogHashHPUX",
    "catalogMajorVersionZQ700",   "catalogMinorVersionZQ700",
    "catalogHashZQ700",           "catalogMajorVersionLinux",
    "catalogMinorVersionLinux",   "catalogHashLinux",
    "useSignaturesVersion",       "downloadParametersPeriod",
    "hwScanConfigVersion",        "fullHwScanConfigVersion",
    "swScanConfigVersion",        "remoteSwScanConfigVersion",
    "swScanPerformed",            "useScanPerformed",
    "useScan",                    "hwScanPeriod",
    "pingPeriod",                 "agentStatus",
    "certificateStartDate",       "certificateExpirationDate",
    "agentState",                 "agentPid",
    "remoteSwScaneEnabled",       "agentServerTimeOffset",
    "serverGUID",                 "hwScanChecksum",
    "qorSubcapacityChecksum",
};

constexpr zyl_int64 kServiceTimeoutDefault = 30;

// Indexed like kAgentKeys, so the tenth value belongs to serviceTimeout. A key inserted among the
// integers needs its default inserted at the same place.
const zyl_int64 kDefaultIntValues[kAgentIntCount] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, kServiceTimeoutDefault, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Has its own index, counted from the first text entry, not from the first id.
const char *const kDefaultCharValues[kAgentTextCount] = {"", "", ""};

bool isAgentId(int id) { return id >= kAgentFirstId && id <= kAgentLastId; }
// The integer ids come first and the text ids follow without a gap: 46 integers, 101 to 146, then
// the texts 147 to 149.
bool isIntId(int id) { return id >= kAgentFirstId && id <= kAgentLastIntId; }
bool isCharId(int id) { return id > kAgentLastIntId && id <= kAgentLastId; }
// The id must have passed isAgentId, because a smaller one would wrap to a huge index. 101 gives 0
// and 147 gives 46.
size_t indexOf(int id) { return static_cast<size_t>(id - kAgentFirstId); }

int idOf(size_t index) { return kAgentFirstId + static_cast<int>(index); }
// The engine counts entries from 0 while the public functions take ids; this and the next two
// functions translate between them.
int keyNameAt(size_t index, char *buffer) { return getAgentPropertiesKeyName(idOf(index), buffer); }
int checkAt(PropList *list, size_t index) { return checkAgentCacheParameter(list, idOf(index)); }
int defaultAt(size_t index) { return setAgentCacheDefaultValue(idOf(index)); }

// The engine calls back into this file through these pointers: opening the store runs
// initAllAgentCacheValues and setAgentCacheAllDefaultValues before it loads the file. The entries
// are positional, so their order must follow CacheSpec. With the false here, a load that fails on
// a lock does not reset the cache or rewrite its file.
const CacheSpec kAgentSpec = {
    kAgentCacheFileName,
    kAgentIntCount,
    kAgentTextCount,
    idOf,
    keyNameAt,
    initAllAgentCacheValues,
    checkAt,
    defaultAt,
    setAgentCacheAllDefaultValues,
    false,
    "PropCache: Cannot create mutex for agent.properties",
    "PropCache: Initializing agent.properties cache in following location: %s",
    nullptr,
    "PropCache: Error locking mutex!",
    "PropCache: Cannot read properties from agent.properties file! File seems corrupted!",
    "PropCache: Size of properties list read from file agent.properties: %d",
    "PropCache: Too few or too many parameters (no=%d) in agent.properties file, cache corrupted",
    "PropCache: Dumping all AgentCache to agent.properties cache file",
};

CacheStore &store() {
  // Never destroyed: threads and exit handlers may still reach the cache while the process ends.
  static CacheStore *agentCache = new CacheStore(kAgentSpec);
  return *agentCache;
}

// Whether the text comes back unchanged from the file: the property reader ends a value at '#'
// and a line at LF, trims white space and quotes, and the load refuses what the check refuses.
bool survivesFile(int id, const char *text) {
  // For example, abc#1 would come back as abc.
  if (strchr(text, '#') != nullptr || strchr(text, '\n') != nullptr) return false;
  size_t length = strlen(text);
  // Only quotes at the ends are refused; one in the middle passes.
  if (length > 0 && (text[0] == '"' || text[length - 1] == '"')) return false;
  // trimString works in place, so it gets a copy to compare with the original.
  std::string trimmed(text);
  trimString(&trimmed[0]);
  if (strcmp(trimmed.c_str(), text) != 0) return false;
  // isValidGUID accepts everything, so for the server GUID only the tests above decide.
  return id == SERVER_GUID_ID ? isValidGUID(text) == 1 : isValidChecksum(text) == 1;
}

}  // namespace

bool qor::cache::agentCacheChanged() { return store().changed(); }

int initAgentCache(void) {
  return qor::guarded(1, [&]() -> int { return store().open(); });
}

// In this mode a missing file is not created and writeAllToAgentCache returns 1.
int initAgentCacheReadOnly(void) {
  return qor::guarded(1, [&]() -> int { return store().open(true); });
}

// Deletes the mutexes without writing the file, so changes must be flushed before. No other thread
// may be using the entries, and initAgentCache must run before they are used again.
int closeAgentCache(void) {
  return qor::guarded(1, [&]() -> int { return store().close(); });
}

int initAllAgentCacheValues(void) {
  return qor::guarded(1, [&]() -> int { return store().initEntries(); });
}

// No size is passed, so buffer must have room for the longest key and its NUL.
int getAgentPropertiesKeyName(int id, char *buffer) {
  if (!isAgentId(id) || buffer == nullptr) return 1;
  strcpy(buffer, kAgentKeys[indexOf(id)]);
  return 0;
}

namespace {

// One step on a value under its entry's mutex; after an unlock failure the step has been done all
// the same.
template <typename Step>
int underEntry(int id, Step step) {
  size_t index = indexOf(id);
  auto entry = qor::cache::held(store().lockEntry(index) == 0,
                                [index] { return store().unlockEntry(index); });
  if (!entry.taken()) {
    ZYL_ERROR(TRACE_CORE, "PropCache: Error locking mutex for parameterId: %d", id);
    return 1;
  }
  step(index);
  // Released by hand so that a failed unlock can be reported to the caller.
  if (entry.release() != 0) {
    ZYL_ERROR(TRACE_CORE, "PropCache: Error unlocking mutex");
    return 1;
  }
  return 0;
}

// Callers also come here for a null pointer or a bad length, so the logged id may itself be valid.
int unknownId(int id) {
  ZYL_ERROR(TRACE_CORE, "PropCache: Unknown parameterId: %d", id);
  return 1;
}

// format needs two %s, for the key and then the value.
void traceValue(const char *format, int id, const char *text) {
  ZYL_TRACE_MAX(TRACE_CORE, format, kAgentKeys[indexOf(id)], text);
}

void traceNumber(const char *format, int id, zyl_int64 value) {
  char text[kZylInt64TextSize];
  // Negative values are traced as unsigned: -5 appears as 18446744073709551611.
  zylUInt64toA(text, static_cast<uint64_t>(value));
  traceValue(format, id, text);
}

}  // namespace

// Changes memory and marks the cache as changed; the file follows only with writeAllToAgentCache.
int setAgentCacheIntValue(int id, zyl_int64 value) {
  return qor::guarded(1, [&]() -> int {
    ZYL_TRACE_MAX(TRACE_CORE, "PropCache: Set agent.properties cache parameter %d", id);
    if (!isIntId(id)) return unknownId(id);
    if (underEntry(id, [&](size_t index) { store().storeInt(index, value); }) != 0) return 1;
    traceNumber("PropCache: Set %s=%s", id, value);
    return 0;
  });
}

int getAgentCacheIntValue(int id, zyl_int64 *value) {
  return qor::guarded(1, [&]() -> int {
    if (!isIntId(id) || value == nullptr) return unknownId(id);
    // Read into a local first, so the caller's variable stays as it was when locking or unlocking
    // fails.
    zyl_int64 held = 0;
    if (underEntry(id, [&](size_t index) { held = store().intValue(index); }) != 0) return 1;
    *value = held;
    traceNumber("PropCache: Get %s=%s", id, held);
    return 0;
  });
}

int setAgentCacheCharValue(int id, const char *text) {
  return qor::guarded(1, [&]() -> int {
    if (!isCharId(id) || text == nullptr) return unknownId(id);
    // Cut to the length an entry can hold before the check, so that what is checked is exactly
    // what gets stored.
    std::string kept(text, strnlen(text, kCacheTextMax));
    // Refused before the entry is locked, so the old value stays.
    if (!survivesFile(id, kept.c_str())) {
      ZYL_ERROR(TRACE_CORE, "PropCache: Value cannot be kept in agent.properties: %s=%s",
                kAgentKeys[indexOf(id)], kept.c_str());
      return 1;
    }
    if (underEntry(id, [&](size_t index) { store().storeText(index, kept.c_str()); }) != 0)
      return 1;
    traceValue("PropCache: Set %s=%s", id, kept.c_str());
    return 0;
  });
}

int getAgentCacheCharValue(int id, char *buffer, int length) {
  return qor::guarded(1, [&]() -> int {
    if (!isCharId(id) || buffer == nullptr || length < 1) return unknownId(id);
    std::string held;
    if (underEntry(id, [&](size_t index) { held = store().textValue(index); }) != 0) return 1;
    // A short buffer gets a cut text and the result is still 0: length 4 turns ABCDEF into ABC,
    // and length 1 leaves room for the NUL only.
    size_t copied = held.size() < static_cast<size_t>(length - 1) ? held.size()
                                                                  : static_cast<size_t>(length - 1);
    memcpy(buffer, held.data(), copied);
    buffer[copied] = '\0';
    traceValue("PropCache: Get %s=%s", id, buffer);
    return 0;
  });
}

// If writing fails, a cache that was marked as changed is marked again, so a later call can retry.
int writeAllToAgentCache(void) {
  return qor::guarded(1, [&]() -> int { return store().flush(); });
}

// Returns 1 on a mutex failure and 2 for an unusable file. With 2 the values in memory stay as
// they were; with 1 some entries may already have been replaced.
int readAllFromAgentCache(void) {
  return qor::guarded(1, [&]() -> int { return store().load(); });
}

// Returns 0 for a usable value, 1 for an unknown id and 3 for a missing or bad value. While
// loading, any result but 0 makes the engine put the default in place.
int checkAgentCacheParameter(PropList *list, int id) {
  if (!isAgentId(id)) {
    ZYL_ERROR(TRACE_CORE, "PropCache: Unknown agent.properties parameter: %d", id);
    return 1;
  }
  const char *key = kAgentKeys[indexOf(id)];
  if (isIntId(id)) return qor::cache::checkIntegerEntry(list, key);
  const char *value = list != nullptr ? getPropValueNoTrace(list, key) : nullptr;
  // The null test is needed for the GUID only, as isValidChecksum refuses null itself.
  bool valid = id == SERVER_GUID_ID ? value != nullptr && isValidGUID(value) == 1
                                    : isValidChecksum(value) == 1;
  return qor::cache::reportCheck(key, value, valid);
}

// Takes no entry mutex, because the engine's load calls it with that entry already locked. Storing
// a default marks the cache as changed; load puts the earlier mark back when it finishes.
int setAgentCacheDefaultValue(int id) {
  return qor::guarded(1, [&]() -> int {
    ZYL_TRACE_MAX(TRACE_CORE, "PropCache: Setting default value to agent.properties parameter: %d",
                  id);
    if (!isAgentId(id)) {
      ZYL_ERROR(TRACE_CORE, "PropCache: Unknown agent.properties parameter: %d", id);
      return 1;
    }
    size_t index = indexOf(id);
    // Texts have their own table, so the integer count is subtracted: id 147 has index 46 and
    // takes default 0.
    if (isIntId(id))
      store().storeInt(index, kDefaultIntValues[index]);
    else
      store().storeText(index, kDefaultCharValues[index - kAgentIntCount]);
    return 0;
  });
}

// Stops at the first failure, leaving the later entries as they were.
int setAgentCacheAllDefaultValues(void) {
  return qor::guarded(1, [&]() -> int {
    for (int id = kAgentFirstId; id <= kAgentLastId; ++id)
      if (setAgentCacheDefaultValue(id) != 0) return 1;
    return 0;
  });
}

namespace {

// Works on the same mutex as underEntry, so while one thread holds an entry, the set and get calls
// of other threads on that id wait.
int lockOrUnlock(int id, bool lock) {
  ZYL_TRACE_MAX(TRACE_CORE,
                lock ? "PropCache: Locking mutex for agent.properties parameter: %d"
                     : "PropCache: Unlocking mutex for agent.properties parameter: %d",
                id);
  if (!isAgentId(id)) {
    ZYL_ERROR(TRACE_CORE, "PropCache: Unknown agent.properties parameter: %d", id);
    return 1;
  }
  size_t index = indexOf(id);
  int rc = lock ? store().lockEntry(index) : store().unlockEntry(index);
  if (rc != 0) {
    if (!lock)
      ZYL_ERROR(TRACE_CORE, "PropCache: Error unlocking mutex!");
    else if (isIntId(id))
      ZYL_ERROR(TRACE_CORE, "PropCache: Error locking int mutex; parameter: %d!", id);
    else
      ZYL_ERROR(TRACE_CORE, "PropCache: Error locking char mutex; parameter: %d!", id);
    return 1;
  }
  return 0;
}

}  // namespace

// Each successful call must be matched by unlockMutexForParameter with the same id.
int lockMutexForParameter(int id) {
  return qor::guarded(1, [&]() -> int { return lockOrUnlock(id, true); });
}

int unlockMutexForParameter(int id) {
  return qor::guarded(1, [&]() -> int { return lockOrUnlock(id, false); });
}
