// The -cmds option: the daemon saves its queue, then this process shows every active command's
// schedule from the saved files, which it only reads (the daemon owns them).
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "agent/cache/prop_cache.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/main/cli_handlers.h"
#include "agent/main/command_queue.h"

namespace {

// Console messages of the display.
constexpr int kFirstNameMessage = 120;
constexpr int kTimesMessage = 112;
constexpr int kSecondsMessage = 113;
constexpr int kDaysMessage = 114;
constexpr int kWeeksMessage = 115;
constexpr int kMonthsMessage = 116;
constexpr int kTimeTextSize = 256;

// A time in the user's own LC_TIME; "-" for never.
void formatTime(char *text, int64_t time) {
  if (time == 0 || zylFormatTime64(text, kTimeTextSize, "%x, %X", time) == 0) strcpy(text, "-");
}

int periodMessage(int unit) {
  switch (unit) {
    case 1:
      return kDaysMessage;
    case 2:
      return kWeeksMessage;
    case 3:
      return kMonthsMessage;
    default:
      return kSecondsMessage;
  }
}

// One command's lines; false when the locale could not be kept aside.
bool printRecord(const CommandSchedulingInfo &r) {
  const char *current = setlocale(LC_TIME, nullptr);
  std::unique_ptr<char, void (*)(void *)> saved(current != nullptr ? strdup(current) : nullptr, free);
  if (saved == nullptr) {
    ZYL_ERROR(TRACE_AGENT_CLI, "%s: failed malloc for the current locale saving", "execCmds");
    return false;
  }
  setlocale(LC_TIME, "");
  char next[kTimeTextSize], done[kTimeTextSize], failed[kTimeTextSize];
  formatTime(next, r.next);
  formatTime(done, r.lastExec);
  formatTime(failed, r.lastTry);
  setlocale(LC_TIME, saved.get());

  int key = command_id_to_lqs_key(r.commandId);
  if (key < 0)
    ZYL_ERROR(TRACE_AGENT_CLI, "%s: Error while getting lqs key for command_id == %d", "execCmds",
              r.commandId);
  else
    ZYL_MSG(consoleLogger, key, agentDefaultText(key, ""));
  ZYL_MSG(consoleLogger, kTimesMessage, agentDefaultText(kTimesMessage, ""), next, done, failed);
  if (r.unit != 0) {
    int number = periodMessage(r.unit);
    ZYL_MSG(consoleLogger, number, agentDefaultText(number, ""), static_cast<int>(r.period));
  }
  return true;
}

}  // namespace

int command_id_to_lqs_key(int command_id) {
  if (command_id >= 0 && command_id < COMMAND_COUNT) return kFirstNameMessage + command_id;
  ZYL_ERROR(TRACE_AGENT_CLI, "%s: No mapping found for command_id == %d", "command_id_to_lqs_key",
            command_id);
  return -1;
}

int execCmds(char[][kCliParmSize], int) {
  // The daemon writes its current queue first; without a daemon the last saved one is shown.
  char program[] = "qoragent";
  char option[] = "-dump_cmds";
  char *argv[] = {program, option, nullptr};
  processCommand(2, argv);

  CommandQueue queue = {nullptr, {}, defCommands, nullptr, nullptr};
  if (createCacheReadOnly() != 0 || updateFromCmdsCache(&queue.cache) == 1) {
    ZYL_ERROR(TRACE_AGENT_CLI, "%s: error while initializing cmds cache", "execCmds");
    deleteCache();
    return AGENT_FAILED;
  }
  CommandSchedulingInfo *info = nullptr;
  int count = 0;
  qor::agent::getActiveCmdsSchedulingInfo(queue, &info, &count);
  refineInventorySchedulingInfo(info, count);
  int rc = AGENT_OK;
  for (int i = 0; i < count && rc == AGENT_OK; ++i)
    if (!printRecord(info[i])) rc = AGENT_FAILED;
  free(info);
  deleteCache();
  return rc;
}
