// The server's parameter set and what the agent does with it: the DownloadParameters command and
// the -read_parameters work, the ordered processing of the set into the command queue, the agent
// cache and the scanner directory, and the Download File call that fetches one scanner file.
#pragma once

#include "agent/common/utility/prop_list.h"
#include "agent/main/command_types.h"
#include "agent/main/scanner_files.h"

// The two texts -read_parameters hands over: the parameter file and the scanner file directory.
typedef struct ParametersSource {
  const char *file;
  const char *directory;
} ParametersSource;

// 1 success or nothing to do, 3 no connection, 0 failure, -1 a use period not stored.
int zylAgentDownloadParametersCommand(CommandSchedule *schedule, void *context);
// context: a ParametersSource; processParameters' result, 0 when the file cannot be read.
int zylAgentReadParametersCommand(CommandSchedule *schedule, void *context);
// 1 applied, 0 stopped at a missing or invalid value, -1 a use period not stored.
int processParameters(PropList *list, const char *localDir);
// 1 no announced version older than the agent's, -1 one is, 0 a value missing.
int checkOldVersions(PropList *list);
// Fetches one scanner file with service 26: 1, 3 no connection, 5 out of memory, 0 failure.
int zylDownloadFileFunction(int fileType, const char *osName, const char *destinationDir,
                            zyl_int64 fileHash, ZylVersion version, zyl_int64 *hashOut,
                            ZylVersion *versionOut);

// Set once this process queued its one extra full hardware scan.
extern int full_hw_scan_scheduled;
