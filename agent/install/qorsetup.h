// The setup tool qorsetup: one run that installs or upgrades the agent from its unpacked files,
// and the steps and helpers of that run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "agent/common/os_utils/zyl_process.h"
#include "agent/install/setup_limits.h"

// The tool's exit status; each failure goes with one catalogue message.
typedef enum SetupExitCode {
  SETUP_OK = 0,
  SETUP_USAGE = -1,              // command line or response file unusable
  SETUP_NO_OLD_BASE_DIR = -2,    // an old qoragent.ini without agent_base_dir
  SETUP_CONF_FAILED = -3,        // no agent id, or qoragent.ini or the logging link not written
  SETUP_COPY_FAILED = -4,        // a certificate not placed
  SETUP_OLD_CONF_UNKNOWN = -6,   // an old qoragent.ini of no supported release
  SETUP_CACHE_NOT_REMOVED = -7,
  SETUP_START_FAILED = -8,
  SETUP_STOP_FAILED = -10,
  SETUP_NOT_ROOT = -14,
  SETUP_MARKER_FAILED = -17,
  SETUP_CONF_NOT_PREPARED = -21,
  SETUP_SERVICE_FAILED = -29,
  SETUP_OTHER_INSTALL_DIR = -41,  // the install directory is not the old agent's
  SETUP_OLD_MARKER_NOT_REMOVED = -43,
  SETUP_OXA_FAILED = -505         // the scanner package not installed
} SetupExitCode;

// Catalogue messages the tool prints.
enum SetupMessage {
  MSG_NOT_STOPPED = 4,
  MSG_DONE = 14,
  MSG_SERVICE = 22,
  MSG_CONF_LOAD = 27,
  MSG_BAD_VALUE = 61,
  MSG_CONF_WRITE = 74,
  MSG_COPY = 75,
  MSG_START = 77,
  MSG_PRIVILEGES = 79,
  MSG_MARKER = 81,
  MSG_PARAMETERS = 90,
  MSG_OXA = 104,
  MSG_USAGE = 111
};

// The whole run (main's body): the exit status.
int qorsetupMain(int argc, char **argv);

// Process services: start (child registry, install parameters, internationalisation, logging)
// and end; ZylShutDown returns the code it is given.
void zylInit(void);
int ZylShutDown(int code);
// Message id of the agent catalogue into buffer (length bytes, zeroed first).
void getNlsMsg(int id, char *buffer, int length);
// Prints message id on standard output.
void printNlsMsg(int id);
// Names a parameter key for a trace (out holds at least 32 bytes).
void rcToString(int key, char *out);

// The command line: 1 with the three texts filled (each of qor::setup::kParamSize bytes), or 0.
int readNewAgentBaseDir(int argc, char **argv, char *installDir, char *dataDir,
                        char *responseFile);

// Removal of what older releases left. remove_directory removes base joined with name (NULL:
// base alone) when it exists: 0, or SETUP_CACHE_NOT_REMOVED when a fatal removal failed.
// A path that is "/", a top-level directory, a link or not absolute is never removed.
int remove_directory(const char *base, const char *name, int fatal);
// Removes each base/sub/name that exists: 0, or SETUP_OLD_MARKER_NOT_REMOVED at the first fatal
// failure.
int remove_file_list(const char *base, const char *sub, const char *const *names, int count,
                     int fatal);

// The directory of the older software-distribution component of componentDir: 1 and its text
// in out (length bytes), or 0.
int get_directory_ylwdis(const char *componentDir, char *out, int length);
// Runs a command with its environment changed for it alone (vars, count) and collects its output
// lines (lines may be NULL): 1 ran (exit code stored), 0 not started.
int execylw(const char *const argv[], const ZylChildEnvVar *vars, int count,
            std::vector<std::string> *lines, int *exitCode, int flags);
// Reads and traces the scanner installer's output, then waits for it.
void check_OXA_install(int outputFd, ChildProcessRecord *child, int *exitCode);

namespace qor::setup {

// What the run keeps between its steps.
struct RunState {
  char installDir[kParamSize] = "";
  char dataDir[kParamSize] = "";
  char responseFile[kParamSize] = "";
  char oldBaseDir[kParamSize] = "";
  char oldDataDir[kParamSize] = "";
  char oldVersion[kVersionSize] = "";
  bool upgrade = false;
};

// The steps after the command line and the root check, in order; each returns SETUP_OK or the
// failure's exit code with its message printed.
int findOldAgent(RunState &run);
int writeAgentFiles(RunState &run);
int cleanUpOlderReleases(const RunState &run);
int installScannerPackage(const RunState &run);
int removeOldestGeneration(const RunState &run);
int startAndRegister(const RunState &run);

// base joined with name (either may lack or bring the '/'), or "" when longer than max.
std::string joinWithSlash(const std::string &base, const std::string &name, size_t max);
// Output of a child: blocks of kReadBlock bytes cut at each line feed, every line (the last
// one also without its line feed) handed over with at most kOutputLineMax bytes. 0 at the end,
// or the error number of a failed read.
int readOutputLines(int fd, const std::function<void(const std::string &)> &line);

}  // namespace qor::setup
