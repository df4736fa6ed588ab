// What the steps of the parameter processing share (internal to its files): reading numbers of
// the set, the agent cache with its messages, and the queue operations they repeat.
#pragma once

#include <stdint.h>

#include "agent/common/utility/prop_list.h"
#include "agent/main/command_types.h"
#include "agent/main/scanner_files.h"

namespace qor::params {

// The outcome of a step: go on, or end the processing with a result.
struct Step {
  bool stop = false;
  int result = 1;
  static Step next() { return {}; }
  static Step end(int result) { return {true, result}; }
};

// A number of the set; false (logged by the lookup or here) when missing or no number.
bool value64(PropList *list, const char *key, zyl_int64 *out);
bool value32(PropList *list, const char *key, int *out);
// A cached integer; false with "%s: Could not read %s from cache." logged.
bool cacheRead(int id, zyl_int64 *out);
// Stores an integer; false with "%s: Could not save %s to cache." logged.
bool cacheWrite(int id, zyl_int64 value);
// The scheduler's clock, in seconds.
int64_t now();
// Whether the command is in the queue.
bool scheduled(CommandFunction fn);
// Takes the command out and pushes the schedule; whether the push worked.
bool repush(CommandFunction fn, int64_t start, int64_t end, int32_t period);
bool push(CommandFunction fn, int64_t start, int64_t end, int32_t period);
// LastExec and LastTry of a command of the command cache; false when they cannot be read.
bool neverRun(int commandCacheId, bool *never);

// The steps that follow the schedules (param_update.cpp, param_selfupdate.cpp).
Step catalogues(PropList *list, const char *localDir);
Step selfUpdate(PropList *list);
Step useScanning(PropList *list, const char *localDir);
Step configurationFiles(PropList *list, const char *localDir);
Step firstSoftwareScan();

}  // namespace qor::params
