// Sending the handed-over scan results to the server and removing what it took, and the small
// maintenance commands around the agent's stored state: cache reset, the reaction to an invalid
// catalogue, the command-queue reset, the preparation of the upload directory for collection and
// the clean-up after -clone.
#pragma once

#include "agent/common/utility/zyl_int64.h"
#include "agent/main/command_types.h"

// Uploads the results of one kind found in directory (rename: first give every pending file its
// server time); 0 handled, else the failing service call's result (the rest is kept).
int uploadData(int scanType, const char *directory, int rename);
// Byte-wise order of two 1024-byte names.
int cmpListElemString(void *a, void *b);

// UploadData: 1 all kinds handled; 0 a kind other than full hardware failed.
int zylAgentUploadDataCommand(CommandSchedule *schedule, void *context);
// ResetCache: starts "qoragent -resetcache" detached; always 2.
int zylAgentResetCacheCommand(CommandSchedule *schedule, void *context);
void scheduleResetCache(int delay);
// 1 when the stored UploadData period cannot be read; otherwise pushes the run and returns 0.
int scheduleDataUpload(int delay);
void executeInvalidCatalogProcessing(zyl_int64 reason);
// 1 done (also without a queue file), 0 failure.
int executeResetCmdsCommand(void);
// -prepare_upload: uploadDir/temp rebuilt as a copy of every file below uploadDir; 1, or 0.
int zylAgentPrepareUpload(CommandSchedule *schedule, void *context);
// After -clone: 0 both directories gone or absent, 1 a removal failed.
int deleteCacheUploadFiles(void);
void deleteLogAndFfdcFiles(void);
