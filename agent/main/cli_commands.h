// The agent's command line: the 28 options with their handlers, the parsed command, the exit
// codes with their catalogue messages, and the dispatch of an option to a handler in this
// process or to the running daemon.
#pragma once

#include <stdint.h>

#include "agent/main/command_types.h"

// Argument slots of a command and of a channel request, and the bytes of each.
constexpr int kCliParmSlots = 10;
constexpr int kCliParmSize = 512;
// Arguments the command line itself may give.
constexpr int kCliMaxArguments = 8;
constexpr int kAgentCommandCount = 28;
constexpr int kAgentCommandNameSize = 32;

typedef int (*AgentCommandHandler)(char parms[][kCliParmSize], int parm_num);

// One row of the option table.
typedef struct AgentCommand {
  char name[kAgentCommandNameSize];  // the option text ("-g"; one row has the empty text)
  int32_t id;                        // the row's index, sent to the daemon as serviceId
  int32_t supported;                 // 1 in every row
  int32_t daemon;                    // 1: the running daemon executes the option
  AgentCommandHandler fn;
} AgentCommand;

extern const AgentCommand agentCommands[kAgentCommandCount];

// The parsed command line.
typedef struct CliCommand {
  AgentCommand command;
  char parms[kCliParmSlots][kCliParmSize];
  int32_t parm_num;
} CliCommand;

// Ids of the rows that the dispatch treats specially.
enum {
  CLI_START = 0,          // -g
  CLI_STOP = 1,           // -e
  CLI_IMPORT_CERT = 10,   // -impcert
  CLI_SSL_RELOAD = 11,    // -sslreload
  CLI_PREPARE_UPLOAD = 19,
  CLI_SET = 22,
  CLI_INNER_IMPORT_CERT = 25
};

// The result of every option and the exit status of the process.
enum AgentExitCode {
  AGENT_OK = 0,
  AGENT_FAILED = 1,
  AGENT_START_ERROR = 2,
  AGENT_NOT_RUN = 4,             // the channel failed
  AGENT_STOPPED = 5,
  AGENT_NOT_RUNNING = 6,
  AGENT_BUSY = 7,
  AGENT_ANSWER_TIMED_OUT = 9,
  AGENT_CANNOT_STOP = 11,
  AGENT_ALREADY_RUNNING = 12,
  AGENT_SCHEDULE_FAILED = 18,
  AGENT_SCHEDULED = 19,
  AGENT_DAEMON_ENDED = 20,
  AGENT_CONF_ERROR = 22,
  AGENT_LOG_CONF_ERROR = 23,
  AGENT_NOT_SUPPORTED = 24,
  AGENT_USAGE_ERROR = 25,
  AGENT_CONF_DEFAULTED = 26,
  AGENT_SCANNER_INIT_FAILED = 28,
  AGENT_CERT_IMPORT_FAILED = 29,
  AGENT_CERT_OTHER_AGENT = 30,
  AGENT_CERT_OTHER_ORGANIZATION = 31,
  AGENT_CERT_WRONG_PASSWORD = 32,
  AGENT_CERT_OUTSIDE_VALIDITY = 33,
  AGENT_CERT_FILE_MISSING = 34,
  AGENT_CERT_EXTRACTION_FAILED = 35,
  AGENT_CERT_SOURCE_KEPT = 36,
  AGENT_CERT_NOT_NEWER = 37,
  AGENT_CLOCK_NOT_ALIGNED = 38,
  AGENT_SERVER_INTERNAL_PROBLEM = 39,
  AGENT_SW_SCAN_INCOMPLETE = 47,
  AGENT_HW_SCAN_INCOMPLETE = 48,
  AGENT_SCAN_PLUGIN_FAILED = 49,
  AGENT_SCAN_UPLOAD_FAILED = 50,
  AGENT_ACTIVITY_BUSY = 51,
  AGENT_KEY_UNKNOWN = 52,
  AGENT_KEY_NOT_SETTABLE = 53,
  AGENT_VALUE_INVALID = 54,
  AGENT_CERT_CHAIN_EXPIRED = 55,
  AGENT_PLUGIN_NOT_SCHEDULED = 57,
  AGENT_TOOLKIT_PREREQUISITES = 58,
  AGENT_PLAIN_COMMUNICATION = 59,
  AGENT_HW_DONE_NOT_UPLOADED = 62,
  AGENT_HW_SCAN_PENDING = 63,
  AGENT_IS_CURRENT = 64,
  AGENT_UPDATE_STARTS = 65,
  AGENT_UNKNOWN_TO_SERVER = 66
};

// The program's version texts.
constexpr char kAgentProgramName[] = "qoragent";
constexpr char kAgentVersion[] = "7.2.2.24";
constexpr char kAgentBuildLevel[] = "20120718-2000";

// 0 when the argument count suits the option and the option is in the table, else 1.
int parse(int argc, char **argv, CliCommand *command);
int getCommand(const char *option, CliCommand *command);
int getCommand_from_id(int id, CliCommand *command);
// Parses, dispatches and reports one option; the AgentExitCode that becomes the exit status.
int processCommand(int argc, char **argv);
int executeCommand(CliCommand *command);
int runDaemonCommand(CliCommand *command);
// Daemon side: runs the handler named by a received request; 1 for an id out of range.
int executeDaemonCommand(int serviceId, int parm_num, char parms[][kCliParmSize]);
// One run of the scheduled command 10 s from now: 19 scheduled, 18 not.
int scheduleCLICommands(CommandFunction fn);
void printHelp(void);
// The catalogue message of an option's result on the message logger.
void logExitCodeMessage(int option, int code);
