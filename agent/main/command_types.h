// The scheduled commands' shared types: their ids, the schedule a command function receives, the
// function form and the classes of its result.
#pragma once

#include <stdint.h>

// Index of a command in defCommands and in the queue.
typedef enum CommandId {
  CMD_CHECK_CONNECTION_STATUS = 0,
  CMD_PLUG_IN = 1,
  CMD_CERTIFICATE_POLLING = 2,
  CMD_DOWNLOAD_PARAMETERS = 3,
  CMD_INVENTORY_SCAN = 4,
  CMD_HARDWARE_SCAN = 5,
  CMD_FULL_HARDWARE_SCAN = 6,
  CMD_UPLOAD_DATA = 7,
  CMD_RESET_CACHE = 8,
  CMD_USE_SNAPSHOT = 9,
  CMD_USE_REPORT = 10,
  CMD_SELF_UPDATE = 11,
  COMMAND_COUNT = 12
} CommandId;

struct CommandSchedule;

// Every scheduled command and every command-line request run under a task permission (then with
// a null schedule). The result is a CommandResult.
typedef int (*CommandFunction)(CommandSchedule *schedule, void *context);

// What a command is given and what pushCommand takes: times in seconds since 1970, 64 bits wide
// so that schedules outlive 2038 (end 0: open; period 0: once).
typedef struct CommandSchedule {
  CommandFunction fn;
  int64_t start;
  int64_t end;
  int32_t period;
} CommandSchedule;

// Results of a command function as the scheduler reads them.
enum CommandResult {
  CMD_RESULT_RETRY = 0,          // failed, try again later
  CMD_RESULT_OK = 1,
  CMD_RESULT_OK_END = 2,         // done, and the schedule ends
  CMD_RESULT_NO_CONNECTION = 3,  // failed for want of the server
  CMD_RESULT_NOTHING_TO_DO = 4,  // success without a result to hand over
  CMD_RESULT_NO_PERMISSION = 10, // the task permission was not obtained
  CMD_RESULT_STOP_QUEUE = 11,    // ends the command and the commands thread
};

// How the scheduler treats a result.
enum CommandResultClass {
  CMD_CLASS_SUCCESS,      // 1 and 4
  CMD_CLASS_SUCCESS_END,  // 2
  CMD_CLASS_RETRY,        // 0, 3, 6, 7, 9, 10, 12 and every negative result
  CMD_CLASS_STOP          // 5, 8, 11 and everything from 13 on
};

CommandResultClass commandResultClass(int result);
