// The server-synchronised clock, shared without a lock: writers (serialised among themselves)
// bracket a change with two sequence counters, readers retry until they saw no change.
#include "agent/cache/abs_clock.h"

#include <time.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "agent/cache/prop_cache.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/time/time_limits.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/platform.h"
#include "agent/common/utility/unix/system.h"

namespace {

// seqBegin equals seqEnd while no change is under way; during one it is ahead by one. Wrapping
// does no harm, as they are only compared for equality.
struct AbsTimeData {
  std::atomic<uint32_t> seqBegin{0};
  // -1 stands for no counter; a real value is never negative, since getCurrentCounterValue refuses
  // negative readings.
  std::atomic<int64_t> counterAtSync{-1};
  std::atomic<int32_t> absAtSync{0};
  std::atomic<int32_t> validStatus{0};
  std::atomic<uint32_t> seqEnd{0};
};

AbsTimeData absTimeData;
// Server time minus host time, in seconds.
std::atomic<int64_t> agentServerTimeOffset{0};
std::mutex g_writers;

// One change of the record; the caller holds g_writers.
class RecordChange {
 public:
  RecordChange() {
    // The fields are stored with release order (see below), so a reader that sees any of them
    // changed also sees this raised seqBegin.
    absTimeData.seqBegin.store(absTimeData.seqBegin.load(std::memory_order_relaxed) + 1,
                               std::memory_order_relaxed);
  }
  // The release store lets a reader that acquires the new seqEnd see every field stored during the
  // change.
  ~RecordChange() {
    absTimeData.seqEnd.store(absTimeData.seqEnd.load(std::memory_order_relaxed) + 1,
                             std::memory_order_release);
  }
  // A copy would raise seqEnd twice for one change, leaving the counters unequal and readRecord
  // looping.
  RecordChange(const RecordChange &) = delete;
  RecordChange &operator=(const RecordChange &) = delete;
};

struct Snapshot {
  int64_t counterAtSync;
  int32_t absAtSync;
  int32_t validStatus;
};

// The record as one writer left it.
Snapshot readRecord() {
  for (;;) {
    // seqEnd is read first and seqBegin last, the reverse of the writer's order, so a field seen
    // from a later change always comes with a seqBegin that differs from end.
    uint32_t end = absTimeData.seqEnd.load(std::memory_order_acquire);
    Snapshot s;
    s.counterAtSync = absTimeData.counterAtSync.load(std::memory_order_acquire);
    s.absAtSync = absTimeData.absAtSync.load(std::memory_order_acquire);
    s.validStatus = absTimeData.validStatus.load(std::memory_order_acquire);
    if (absTimeData.seqBegin.load(std::memory_order_relaxed) == end) return s;
    std::this_thread::yield();
  }
}

int64_t hostNow() { return static_cast<int64_t>(qor::timing::hostNow()); }

// The zone's present offset east of UTC, daylight saving included.
int64_t zoneEast() {
  qor::sys::os().reloadZone();
  return qor::platform::zoneOffsetEast(qor::timing::hostNow(), nullptr);
}

// Only the cache entry in memory is set here. failure serves as a format without arguments, so it
// must hold no conversion; success needs exactly one %s.
int storeOffset(const char *failure, const char *success) {
  zyl_int64 offset = agentServerTimeOffset.load(std::memory_order_acquire);
  if (setAgentCacheIntValue(AGENT_SERVER_TIME_OFFSET_ID, offset) != 0) {
    ZYL_ERROR(TRACE_3RDPARTY, failure);
    return 1;
  }
  char text[kZylInt64TextSize];
  zylInt64ToString(text, offset);
  ZYL_TRACE_MIN(TRACE_3RDPARTY, success, text);
  return 0;
}

}  // namespace

// Fractions of a second are dropped, so 7.9 s gives 7. On failure *value is left alone.
int getCurrentCounterValue(zyl_int64 *value) {
  int64_t nanos = qor::sys::os().monotonicNanos();
  if (nanos < 0 || value == nullptr) return 1;
  *value = nanos / kNanosPerSecond;
  return 0;
}

// The agent cache must be open to give the saved offset. Without it the clock still starts, with
// offset 0.
int initZylAbsTime(void) {
  std::lock_guard<std::mutex> writer(g_writers);
  int rc = 0;
  zyl_int64 offset = 0;
  if (getAgentCacheIntValue(AGENT_SERVER_TIME_OFFSET_ID, &offset) != 0) {
    ZYL_ERROR(TRACE_3RDPARTY,
              "initZylAbsTime - cannot get agent-server time offset from agent.properties cache");
    offset = 0;
    rc = 1;
  }
  agentServerTimeOffset.store(offset, std::memory_order_release);
  zyl_int64 counter = 0;
  int64_t now = hostNow();
  // Destroyed before writer, so seqEnd is raised with g_writers still held. Until then this thread
  // must not call readRecord, which would wait for this very change.
  RecordChange change;
  absTimeData.validStatus.store(0, std::memory_order_release);
  if (getCurrentCounterValue(&counter) == 0) {
    absTimeData.counterAtSync.store(counter, std::memory_order_release);
    absTimeData.absAtSync.store(static_cast<int32_t>(now + offset), std::memory_order_release);
    ZYL_TRACE_MID(TRACE_3RDPARTY,
                  "initZylAbsTime - starting with absolute time: %lu, last saved offset is: %ld",
                  static_cast<long>(now + offset), static_cast<long>(offset));
  } else {
    absTimeData.counterAtSync.store(-1, std::memory_order_release);
    // Not read while counterAtSync is -1: getZylAbsTimeWithOffset then uses the host's clock
    // instead.
    absTimeData.absAtSync.store(static_cast<int32_t>(now), std::memory_order_release);
    ZYL_TRACE_MID(TRACE_3RDPARTY,
                  "initZylAbsTime - unable to retrieve internal counter, starting with local "
                  "time: %lu",
                  static_cast<long>(now));
  }
  return rc;
}

int32_t getZylAbsTimeWithOffset(int32_t offset, int32_t *valid) {
  Snapshot s = readRecord();
  zyl_int64 counter = 0;
  // Both cases fall back to the host's clock. Without a counter at the last synchronisation the
  // stored status is passed on; if only the present reading fails, *valid becomes 0.
  if (s.counterAtSync == -1 || getCurrentCounterValue(&counter) != 0) {
    if (valid != nullptr) *valid = s.counterAtSync == -1 ? s.validStatus : 0;
    return static_cast<int32_t>(hostNow() + offset);
  }
  if (valid != nullptr) *valid = s.validStatus;
  // A synchronisation at 1005 with counter 200 gives 1015 once the counter reads 210, whatever
  // happened to the host's wall clock.
  return static_cast<int32_t>(s.absAtSync + (counter - s.counterAtSync));
}

int adjustZylAbsTime(int32_t serverSeconds) {
  return qor::guarded(1, [&]() -> int {
    std::lock_guard<std::mutex> writer(g_writers);
    zyl_int64 counter = 0;
    if (getCurrentCounterValue(&counter) != 0) {
      ZYL_ERROR(TRACE_3RDPARTY,
                "adjustZylAbsTime - an error occurs while retrieving internal counter");
      return 1;
    }
    // Positive when the server is ahead: 1005 against host time 1000 gives 5.
    int64_t offset = static_cast<int64_t>(serverSeconds) - hostNow();
    {
      // Ends before the offset and the trace, so readers wait for three stores only.
      RecordChange change;
      absTimeData.counterAtSync.store(counter, std::memory_order_release);
      absTimeData.absAtSync.store(serverSeconds, std::memory_order_release);
      absTimeData.validStatus.store(1, std::memory_order_release);
    }
    agentServerTimeOffset.store(offset, std::memory_order_release);
    char text[kZylInt64TextSize];
    zylInt64toA(text, offset);
    ZYL_TRACE_MIN(TRACE_3RDPARTY,
                  "adjustZylAbsTime - agent resync with server, new absolute time: %lu, new offset "
                  "is: %s",
                  static_cast<long>(serverSeconds), text);
    return 0;
  });
}

int32_t isValidTime(void) { return readRecord().validStatus; }

int setValidTimeStatus(int32_t status) {
  std::lock_guard<std::mutex> writer(g_writers);
  RecordChange change;
  absTimeData.validStatus.store(status, std::memory_order_release);
  return 0;
}

int saveTimeOffset(void) {
  return storeOffset("adjustZylAbsTime - error saving time offset",
                     "saveTimeOffset - time offset correctly saved: %s");
}

int disposeAbsoluteTime(void) {
  {
    // Keeps adjustZylAbsTime from storing a newer offset between the reading and the store below.
    // getZylAbsTimeWithOffset takes no lock, so calling it here cannot deadlock.
    std::lock_guard<std::mutex> writer(g_writers);
    // The counter time since the last synchronisation goes into the offset.
    int64_t absolute = getZylAbsTimeWithOffset(0, nullptr);
    // If the host's clock was set back, the offset grows to match: absolute 1015 against host time
    // 950 gives 65.
    agentServerTimeOffset.store(absolute - hostNow(), std::memory_order_release);
  }
  return storeOffset("disposeAbsoluteTime - error saving time offset",
                     "disposeAbsoluteTime - time offset correctly saved: %s");
}

// The result carries the host's zone as well as its clock. With offset 5 and a zone of 3600 s,
// 1000000 becomes 1000000 + 3595 * 1000 = 4595000.
zyl_int64 agentTimeFromServerTime(zyl_int64 serverMillis) {
  int64_t offset = agentServerTimeOffset.load(std::memory_order_acquire);
  return serverMillis + (zoneEast() - offset) * kMillisPerSecond;
}

// Undoes agentTimeFromServerTime as long as neither the offset nor the zone changed in between.
zyl_int64 serverTimeFromAgentTime(zyl_int64 agentMillis) {
  int64_t offset = agentServerTimeOffset.load(std::memory_order_acquire);
  return agentMillis - (zoneEast() - offset) * kMillisPerSecond;
}
