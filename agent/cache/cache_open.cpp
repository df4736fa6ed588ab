// Opening and closing both property caches together.
#include "agent/cache/cache_engine.h"
#include "agent/cache/prop_cache.h"
#include "agent/common/trace/trace.h"

namespace {

int openBoth(int (*agent)(void), int (*cmds)(void)) {
  if (agent() != 0) {
    ZYL_ERROR(TRACE_START_STOP, "ERROR - Creating agent.properties cache");
    return 1;
  }
  if (cmds() != 0) {
    ZYL_ERROR(TRACE_START_STOP, "ERROR - Creating cmds.properties cache");
    return 1;
  }
  ZYL_TRACE_MAX(TRACE_START_STOP, "OK - Cache created");
  return 0;
}

}  // namespace

int createCache(void) {
  ZYL_TRACE_MID(TRACE_START_STOP, "createCache()");
  ZYL_TRACE_MID(TRACE_START_STOP, "Initializing agent.properties cache");
  return openBoth(initAgentCache, initCmdsCache);
}

int createCacheReadOnly(void) {
  ZYL_TRACE_MID(TRACE_START_STOP, "createCacheReadOnly()");
  return openBoth(initAgentCacheReadOnly, initCmdsCacheReadOnly);
}

int deleteCache(void) {
  // A process that only read the caches leaves the files alone: the daemon may have written
  // newer values since they were read.
  if (qor::cache::agentCacheChanged()) writeAllToAgentCache();
  if (qor::cache::cmdsCacheChanged()) writeAllToCmdsCache();
  ZYL_TRACE_MIN(TRACE_START_STOP, "Cache wrote down to cache files.");
  closeAgentCache();
  return closeCmdsCache();
}
