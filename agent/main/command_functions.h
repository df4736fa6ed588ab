// The functions of the twelve scheduled commands. Each has the CommandFunction form; they live
// with the subsystems that do the work (connection check here, registration, parameters, scans,
// upload).
#pragma once

#include "agent/main/command_types.h"

int zylAgentCheckConnCommand(CommandSchedule *schedule, void *context);
int zylAgentGetNodeCommand(CommandSchedule *schedule, void *context);
int zylCertificatePollingCommand(CommandSchedule *schedule, void *context);
int zylAgentDownloadParametersCommand(CommandSchedule *schedule, void *context);
int zylScanInventoryCommand(CommandSchedule *schedule, void *context);
int zylSystemConfigurationUpdateCommand(CommandSchedule *schedule, void *context);
int zylSystemFullHWScanCommand(CommandSchedule *schedule, void *context);
int zylAgentUploadDataCommand(CommandSchedule *schedule, void *context);
int zylAgentResetCacheCommand(CommandSchedule *schedule, void *context);
int zylSystemUseSnapshotCommand(CommandSchedule *schedule, void *context);
int zylSystemUseReportCommand(CommandSchedule *schedule, void *context);
int zylAgentCheckForNewAgentCommand(CommandSchedule *schedule, void *context);
