// The maintenance commands around the stored state: the cache reset and its scheduling, the
// reaction to an invalid catalogue, the upload's scheduling, the command-queue reset, the copy of
// the upload directory for collection and the clean-up after -clone.
#include <string>

#include "agent/cache/prop_cache.h"
#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/main/command_functions.h"
#include "agent/main/command_queue.h"
#include "agent/main/scanner_files.h"
#include "agent/main/scheduler.h"
#include "agent/main/upload_commands.h"

namespace {

// Maintains the agent's stored state: it schedules and launches the cache reset, schedules
// uploads, rebuilds the command queue and clears or copies directories. The two ways to a reset,
// scheduleResetCache and executeInvalidCatalogProcessing, both check for a queued reset before
// pushing zylAgentResetCacheCommand, which later starts the agent program as a separate process.
// Success values differ between the helpers called here, some giving 0 and others 1, so each check
// must follow its own function.
constexpr int32_t kResetCachePeriod = 600;
constexpr int kInvalidCatalogResetDelay = 5;
// Limits the text with its quotes and option, 14 characters more than the program path. With
// "/qoragent" adding 9, baseDir may have up to 1000 characters.
constexpr size_t kResetCommandMax = 1023;
constexpr size_t kPreparePathMax = 511;
constexpr size_t kCleanupPathMax = 511;
constexpr char kProgramName[] = "qoragent";
constexpr char kPrepareSubdir[] = "/temp";

// The delay is added to the scheduler's current time: a delay of 5 at time 1000 gives 1005. True
// when pushCommand reports 0.
bool pushRun(CommandFunction fn, int delay, int32_t period) {
  CommandSchedule s = {fn, qor::agent::schedulerNow() + delay, 0, period};
  return pushCommand(&s, 0) == 0;
}

// Only whether the lookup succeeds matters: a period found means the command is queued. The period
// itself is not used.
bool resetCacheScheduled() {
  int32_t period = 0;
  return getCommandPeriod(zylAgentResetCacheCommand, &period) == 0;
}

// Best effort: a failed removal is not reported.
void removeIfThere(const std::string &path) {
  if (checkPath(path.c_str()) == 1) zyl_rmdir(path.c_str());
}

}  // namespace

int zylAgentResetCacheCommand(CommandSchedule *, void *) {
  // A reset that never started did not happen: the command is tried again, not ended.
  bool launched = qor::guarded(false, [] {
    std::string program = std::string(baseDir) + "/" + kProgramName;
    std::string text = "\"" + program + "\" -resetcache";
    if (text.size() > kResetCommandMax) {
      ZYL_ERROR(TRACE_CORE, "zylAgentResetCacheCommand - Error launching %s - Command failed.",
                text.c_str());
      return false;
    }
    ZYL_TRACE_MIN(TRACE_CORE,
                  "zylAgentResetCacheCommand - cache needs to be reset -- invoking command '%s'",
                  text.c_str());
    // The path is an argument of its own, so a space in baseDir needs no quoting; the quoted text
    // above serves the length check and the messages.
    const char *argv[] = {program.c_str(), "-resetcache", nullptr};
    if (zyl_system_argv(0, argv, nullptr, ZYL_DETACH_PROCESS | ZYL_EXEC_ARGV_PROCESS, nullptr) != 1) {
      ZYL_ERROR(TRACE_CORE, "zylAgentResetCacheCommand - Error launching %s - Command failed.",
                text.c_str());
      return false;
    }
    return true;
  });
  if (!launched) return CMD_RESULT_RETRY;
  ZYL_TRACE_MIN(TRACE_CORE,
                "zylAgentResetCacheCommand - all recovery has been done, updating agent status");
  ZYL_TRACE_MIN(TRACE_CORE, "zylAgentResetCacheCommand - exit (successfull)");
  // Tells only that the process was launched. It runs detached, so the outcome of the reset itself
  // is not known here.
  return CMD_RESULT_OK_END;
}

void scheduleResetCache(int delay) {
  if (resetCacheScheduled()) {
    ZYL_TRACE_MIN(TRACE_CORE, "ResetCache already enqueued");
    return;
  }
  if (!pushRun(zylAgentResetCacheCommand, delay, kResetCachePeriod))
    ZYL_ERROR(TRACE_CORE, "Failed to schedule ResetCache command");
}

// A failed push is only traced and still gives 0; the caller learns just of an unreadable period.
// Unlike the reset, no check for an already queued run is made here.
int scheduleDataUpload(int delay) {
  zyl_int64 period = 0;
  int rc = getCmdsCacheCommandIntValue(UPLOAD_DATA_CMD_ID, CMD_FIELD_PERIOD, &period);
  if (rc != 0) return rc;
  if (pushRun(zylAgentUploadDataCommand, delay, static_cast<int32_t>(period)))
    ZYL_TRACE_MIN(TRACE_CORE, "scheduleDataUpload -push DatUpload successfull");
  else
    ZYL_TRACE_MIN(TRACE_CORE, "scheduleDataUpload -push DatUpload failure");
  return 0;
}

void executeInvalidCatalogProcessing(zyl_int64 reason) {
  // The number is turned into text only when this trace level is on.
  if (zylIsLoggable(traceLoggers[TRACE_SERVICES], ZYL_TRACE_LEVEL_MAX)) {
    char text[24];
    zylInt64toA(text, reason);
    ZYL_TRACE_MAX(TRACE_SERVICES,
                  "executeInvalidCatalogProcessing - Reset cache needed because of: %s", text);
  }
  if (resetCacheScheduled()) {
    ZYL_TRACE_MIN(TRACE_SERVICES, "executeInvalidCatalogProcessing - reset cache already enqueued");
    return;
  }
  // The state is set to 0 and written out before the reset is queued. If either step fails, no
  // reset is pushed; if the push fails afterwards, the state stays 0.
  if (setAgentCacheIntValue(AGENT_STATE_ID, 0) != 0 || writeAllToAgentCache() != 0) {
    ZYL_ERROR(TRACE_SERVICES, "executeInvalidCatalogProcessing - failed to save new timestamp");
    return;
  }
  if (!pushRun(zylAgentResetCacheCommand, kInvalidCatalogResetDelay, kResetCachePeriod))
    ZYL_ERROR(TRACE_SERVICES, "executeInvalidCatalogProcessing - failed to shcedule new command");
}

int executeResetCmdsCommand(void) {
  return qor::guarded(0, [] {
    std::string path = std::string(cacheDir) + "/cmds.properties";
    if (checkPath(path.c_str()) == 1) {
      // The old file goes first, then the cache is set up, then the queue is initialised by the
      // same function that the commands thread is created with. Without a file, none of these
      // steps runs and the result is 1.
      zyl_fremove(path.c_str());
      if (initCmdsCache() != 0) {
        ZYL_ERROR(TRACE_CORE, "ERROR - Creating cmds.properties cache");
        return 0;
      }
      if (zylAgentInitCommands() != 0) {
        ZYL_ERROR(TRACE_CORE, "ERROR - Init cmds.properties cache");
        return 0;
      }
    }
    ZYL_TRACE_MIN(TRACE_CORE, "executeResetCmdsCommand executed");
    return 1;
  });
}

int zylAgentPrepareUpload(CommandSchedule *, void *) {
  return qor::guarded(0, [] {
    std::string temp = std::string(uploadDir) + kPrepareSubdir;
    // "/temp" adds 5 characters, so uploadDir may have up to 506.
    if (temp.size() > kPreparePathMax) {
      ZYL_ERROR(TRACE_AGENT_CLI, "Could not build full path %s%s%s . Buffer too small.", uploadDir,
                "/", "temp");
      return 0;
    }
    // Leftovers of an earlier copy, including one that broke off halfway, must go first, or they
    // would be mixed with the new files.
    if (checkPath(temp.c_str()) == 1 && zyl_rmdir(temp.c_str()) != 0) {
      ZYL_ERROR(TRACE_AGENT_CLI, "Could not delete %s .", temp.c_str());
      return 0;
    }
    if (zyl_mkdir(temp.c_str()) != 0) {
      ZYL_ERROR(TRACE_AGENT_CLI, "%s could not be created.", temp.c_str());
      return 0;
    }
    // Here 0 means failure, the reverse of zyl_rmdir and zyl_mkdir above. The target directory is
    // handed to copyFileToDir as its context, so temp must outlive the walk.
    if (foreachDirEntry(uploadDir, copyFileToDir, &temp[0], 1) == 0) {
      ZYL_ERROR(TRACE_AGENT_CLI, "error while copying files from upload directory.");
      return 0;
    }
    return 1;
  });
}

int deleteCacheUploadFiles(void) {
  const struct { const char *dir, *label; } dirs[] = {{cacheDir, "Cache"}, {uploadDir, "Upload"}};
  int result = 0;
  for (const auto &d : dirs) {
    // An absent directory counts as done. A failure on the cache directory does not keep the
    // upload directory from being tried, and the result stays 1 even if that one succeeds.
    if (checkPath(d.dir) == 1 && zyl_rmdir(d.dir) != 0) {
      ZYL_ERROR(TRACE_AGENT_CLI, "%s dir could not be deleted. No further cleanup done.", d.label);
      result = 1;
    }
  }
  return result;
}

void deleteLogAndFfdcFiles(void) {
  qor::guardedVoid([] {
    char common[512];
    if (PernithCommonDir(common) != 0) return;
    stripOsSepChar(common);
    std::string ffdc = std::string(common) + "/XEB/ffdc/agent";
    std::string logs = std::string(common) + "/XEB/logs/agent";
    // Both lengths are checked before the first removal, so a path that is too long leaves both
    // directories untouched. Each suffix has 15 characters, which allows 496 for the common part.
    if (ffdc.size() > kCleanupPathMax || logs.size() > kCleanupPathMax) return;
    removeIfThere(ffdc);
    removeIfThere(logs);
  });
}
