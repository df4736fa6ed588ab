// The option table and the parsing of the command line into a command.
#include "agent/main/cli_commands.h"

#include <string.h>

#include "agent/common/trace/trace.h"
#include "agent/main/cli_handlers.h"

// clang-format off
const AgentCommand agentCommands[kAgentCommandCount] = {
  {"-g", 0, 1, 0, startAsDaemonHandler},
  {"-e", 1, 1, 1, stopAgentHandler},
  {"-capture", 2, 1, 0, captureCoreData},
  {"-p", 3, 1, 1, execPlugin},
  {"", 4, 1, 1, scheduleInventory},
  {"-f", 5, 1, 0, serviceMainNotDeamonHandler},
  {"-v", 6, 1, 0, printVersion},
  {"-r", 7, 1, 0, serviceRemoveHandler},
  {"-reload", 8, 1, 1, reload_configuration_file},
  {"-i", 9, 1, 0, serviceInstallHandler},
  {"-impcert", 10, 1, 0, importCertificate},
  {"-sslreload", 11, 1, 1, SSLReload},
  {"-s", 12, 1, 1, scheduleInventory},
  {"-resetcache", 13, 1, 0, execResetCache},
  {"-clone", 14, 1, 0, prepareAgentClone},
  {"-sw", 15, 1, 1, execSyncSwScan},
  {"-hw", 16, 1, 1, execSyncHwScan},
  {"-param", 17, 1, 1, getNewParameters},
  {"-read_parameters", 18, 1, 1, readParametersFile},
  {"-prepare_upload", 19, 1, 1, prepareUpload},
  {"-cmds", 20, 1, 0, execCmds},
  {"-dump_cmds", 21, 1, 1, dumpCmds},
  {"-set", 22, 1, 1, setConfigValue},
  {"-swscan", 23, 1, 1, execOxaSwScan},
  {"-scanfs", 24, 1, 1, execOxaFsScan},
  {"-innerimpcert", 25, 1, 0, innerImportCertificate},
  {"-fullhw", 26, 1, 1, execFullHwScan},
  {"-selfupdate", 27, 1, 1, execSelfUpdate},
};
// clang-format on

namespace {

// The argument counts an option accepts after it.
void argumentRange(const char *option, int *lowest, int *highest) {
  // Both bounds are inclusive and count only what follows the option.
  struct Range {
    const char *option;
    int lowest, highest;
  };
  // No upper bound exceeds 8, which keeps the copy loop of parse inside the 10 slots of parms.
  // Raising one beyond kCliParmSlots would break that.
  static const Range kRanges[] = {
      {"-impcert", 2, 2}, {"-innerimpcert", 2, 2},     {"-set", 2, 2},     {"-param", 1, 1},
      {"-scanfs", 1, 8},  {"-swscan", 1, 8},           {"-read_parameters", 2, 8},
      {"-selfupdate", 0, 1},
  };
  *lowest = *highest = 0;
  // An option without a row keeps 0 and 0, so it is refused with any argument. This includes
  // unknown options, which without arguments are caught later by getCommand.
  for (const Range &r : kRanges)
    if (strcmp(option, r.option) == 0) {
      *lowest = r.lowest;
      *highest = r.highest;
    }
}

}  // namespace

// Needs an exact match, so "-s" does not find "-sw", and an empty option text finds row 4. Only
// the row is copied; the parameters and their count are left alone, which lets parse fill them
// beforehand.
int getCommand(const char *option, CliCommand *command) {
  for (const AgentCommand &row : agentCommands)
    if (option != nullptr && strcmp(row.name, option) == 0) {
      command->command = row;
      return 0;
    }
  return 1;
}

// Uses the id directly as an index, which holds only while each row of agentCommands sits at the
// position its id states.
int getCommand_from_id(int id, CliCommand *command) {
  if (id < 0 || id >= kAgentCommandCount) return 1;
  command->command = agentCommands[id];
  return 0;
}

// Takes the program name and the option off argc: "qoragent -set key value" has argc 4 and count
// 2, within the range 2 to 2, and fills parms[0] and parms[1]. On a result of 1 the command may be
// partly filled, because the option is looked up last.
int parse(int argc, char **argv, CliCommand *command) {
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) return 1;
  int count = argc - 2;
  int lowest, highest;
  argumentRange(argv[1], &lowest, &highest);
  if (count < lowest || count > highest) return 1;
  for (int i = 0; i < count; ++i) {
    // An argument that its slot cannot hold whole is a usage error, never cut.
    if (strlen(argv[i + 2]) >= static_cast<size_t>(kCliParmSize)) {
      ZYL_TRACE_MIN(TRACE_AGENT_CLI, "parse: argument %d is longer than %d bytes", i + 1,
                    kCliParmSize - 1);
      return 1;
    }
    // Fits with its terminator, since the check above lets through at most 511 bytes.
    strcpy(command->parms[i], argv[i + 2]);
  }
  command->parm_num = count;
  return getCommand(argv[1], command);
}
