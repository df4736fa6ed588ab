// Registration of the agent as a service started at boot (its run-level script and links), and
// the start and stop of an agent program found in a given directory. Shared by the agent's
// options and the setup tool, so it depends on no configuration file.
#pragma once

#include <string>

#include "agent/common/trace/trace.h"

// Results of startService and stopService.
enum {
  SERVICE_OK = 0,
  SERVICE_PROGRAM_MISSING = 1,
  SERVICE_FAILED = 2,
  SERVICE_KPZKIT_PREREQ_MISSING = 3,
  SERVICE_CAPACITY_INCONSISTENT = 60
};

// Writes the start script for programName in installDirectory (given with its trailing '/') and
// makes the run-level links; 1, or 0 when the script cannot be written.
int setAsService(const char *programName, const char *installDirectory);
// Make the missing run-level links: 1, or 0 at the first that cannot be made.
int installService(void);
int enableService(void);
int makeLinks(void);
// Remove the run-level links: 1, or 0 at the first that cannot be removed.
int removeService(void);
int disableService(void);
int removeLinks(void);
// Platform part of the script: nothing on this platform.
void writeScriptInitInfo(std::string *script);
// Runs the command's words (no command interpreter) and waits: 1 when it exited with 0, else 0
// (logged to the logger under functionName).
int zyl_execute(const char *command, VxrObject *logger, const char *functionName);
// Starts the agent program of directory (with its trailing '/') with -g.
int startService(const char *directory);
// Stops the agent program of directory with -e.
int stopService(const char *directory);
