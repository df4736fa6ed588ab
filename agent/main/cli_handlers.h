// The handlers of the option table. Each takes the option's arguments and their count and
// returns an AgentExitCode.
#pragma once

#include "agent/main/cli_commands.h"

#define QOR_CLI_HANDLER(name) int name(char parms[][kCliParmSize], int parm_num)

// Start and stop, the daemon, the service registration.
QOR_CLI_HANDLER(startAsDaemonHandler);
QOR_CLI_HANDLER(stopAgentHandler);
QOR_CLI_HANDLER(serviceMainNotDeamonHandler);
QOR_CLI_HANDLER(serviceInstallHandler);
QOR_CLI_HANDLER(serviceRemoveHandler);
// The command-line handlers.
QOR_CLI_HANDLER(captureCoreData);
QOR_CLI_HANDLER(execPlugin);
QOR_CLI_HANDLER(scheduleInventory);
QOR_CLI_HANDLER(printVersion);
QOR_CLI_HANDLER(reload_configuration_file);
QOR_CLI_HANDLER(execResetCache);
QOR_CLI_HANDLER(prepareAgentClone);
QOR_CLI_HANDLER(execSyncSwScan);
QOR_CLI_HANDLER(execSyncHwScan);
QOR_CLI_HANDLER(getNewParameters);
QOR_CLI_HANDLER(readParametersFile);
QOR_CLI_HANDLER(prepareUpload);
QOR_CLI_HANDLER(execCmds);
QOR_CLI_HANDLER(dumpCmds);
QOR_CLI_HANDLER(setConfigValue);
QOR_CLI_HANDLER(execOxaSwScan);
QOR_CLI_HANDLER(execOxaFsScan);
QOR_CLI_HANDLER(execFullHwScan);
QOR_CLI_HANDLER(execSelfUpdate);
// Certificates.
QOR_CLI_HANDLER(importCertificate);
QOR_CLI_HANDLER(innerImportCertificate);
QOR_CLI_HANDLER(SSLReload);

// The failure-data capture: 3 done, 4 failure.
int execFFDC(void);
// The scanner's cache reset: 0, or 7 when it failed.
int execResetOXAcache(void);
// The catalogue message holding a command's display name: 120 + id, or -1.
int command_id_to_lqs_key(int command_id);
// -set in the command-line process, before the request goes: a value with a control character
// is refused (54), and the value of a key stored as UTF-8 is converted from the caller's code set
// in place (54 when it no longer fits a request). 0 to send it.
int prepareSetValue(char parms[][kCliParmSize], int parm_num);
