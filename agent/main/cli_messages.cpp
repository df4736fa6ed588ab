// The catalogue message of each option result, and the help text.
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/qoragt.h"
#include "agent/main/cli_commands.h"

namespace {

// Message numbers of the results 26 to 66 that map one to one.
int laterCodeMessage(int code) {
  // The position in the table is the code minus 26, so the 41 entries must stay in order and
  // without gaps. Code 28 reads entry 2 and gives message 32. A further code needs its entry at
  // the end and a higher upper bound in exitCodeMessage.
  static const int kMessages[] = {
      /* 26 */ 29, /* 27 */ 15, /* 28 */ 32, /* 29 */ 39, /* 30 */ 34, /* 31 */ 36, /* 32 */ 37,
      /* 33 */ 40, /* 34 */ 41, /* 35 */ 42, /* 36 */ 43, /* 37 */ 44, /* 38 */ 45, /* 39 */ 46,
      /* 40 */ 47, /* 41 */ 48, /* 42 */ 49, /* 43 */ 50, /* 44 */ 51, /* 45 */ 52, /* 46 */ 53,
      /* 47 */ 54, /* 48 */ 55, /* 49 */ 56, /* 50 */ 57, /* 51 */ 58, /* 52 */ 59, /* 53 */ 60,
      /* 54 */ 61, /* 55 */ 62, /* 56 */ 63, /* 57 */ 64, /* 58 */ 31, /* 59 */ 66, /* 60 */ 67,
      /* 61 */ 68, /* 62 */ 108, /* 63 */ 17, /* 64 */ 117, /* 65 */ 118, /* 66 */ 119,
  };
  // There is no range check here; exitCodeMessage calls this only for 26 to 66.
  return kMessages[code - 26];
}

}  // namespace

namespace qor::agent {

// The message number of an option's result; 0 for none.
int exitCodeMessage(int option, int code) {
  // The cases come before the table: a code with its own case never reaches laterCodeMessage. The
  // option matters for just two results, AGENT_OK and AGENT_NOT_RUNNING.
  switch (code) {
    case AGENT_OK:
      return option == CLI_START ? 1 : 14;
    case 2:
    case 10:
      return 20;
    case AGENT_NOT_RUN:
      return 18;
    case AGENT_STOPPED:
      return 3;
    case AGENT_NOT_RUNNING:
      // Message 7 takes the program name as an argument, which logExitCodeMessage supplies; 16
      // takes none.
      return option == CLI_STOP ? 7 : 16;
    case AGENT_BUSY:
      return 17;
    case AGENT_ANSWER_TIMED_OUT:
      return 19;
    case AGENT_CANNOT_STOP:
      return 4;
    case AGENT_ALREADY_RUNNING:
      return 6;
    case 13:
      return 8;
    case 14:
      return 21;
    case 15:
      return 5;
    case 16:
      return 22;
    case AGENT_SCHEDULE_FAILED:
      return 24;
    case AGENT_SCHEDULED:
      return 25;
    case AGENT_DAEMON_ENDED:
    case AGENT_LOG_CONF_ERROR:  // the start-up printed it
      return 0;
    case AGENT_CONF_ERROR:
      return 27;
    case AGENT_NOT_SUPPORTED:
      return 23;
    default:
      // Whatever is left, negative codes included, ends as message 15, so an unlisted result is
      // still reported.
      return code >= 26 && code <= 66 ? laterCodeMessage(code) : 15;
  }
}

}  // namespace qor::agent

// processCommand calls this before it turns AGENT_SCHEDULED, 44 and 45 into AGENT_OK, so the
// message can still tell those results apart.
void logExitCodeMessage(int option, int code) {
  int number = qor::agent::exitCodeMessage(option, code);
  if (number == 0) return;
  const char *text = agentDefaultText(number, "");
  // The two messages that name the program.
  if (number == 6 || number == 7)
    ZYL_MSG(messageLogger, number, text, kAgentProgramName);
  else
    ZYL_MSG(messageLogger, number, text);
}

void printHelp(void) {
  ZYL_MSG(consoleLogger, 9, agentDefaultText(9, ""), kAgentProgramName, kAgentVersion,
          kAgentBuildLevel);
  ZYL_MSG(consoleLogger, 134, agentDefaultText(134, ""));
  ZYL_MSG(consoleLogger, 10, agentDefaultText(10, ""), kAgentProgramName);
  ZYL_MSG(consoleLogger, 12, agentDefaultText(12, ""));
}
