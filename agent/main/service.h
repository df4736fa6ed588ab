// The agent process: its entry in both roles (command line and daemon), the shared
// initialisation, the daemon's start sequence, initialisation, start of work and ordered
// shutdown, and the daemon's main loop with its single-instance lock and start report.
#pragma once

#include <sys/types.h>

#include "agent/main/cli_commands.h"
#include "agent/main/startup_locale.h"

// Roles of the process.
enum { AGENT_ROLE_COMMAND_LINE = 0, AGENT_ROLE_DAEMON = 2 };

// The whole program: main's body; the exit status.
int agentMain(int argc, char **argv);
// 0 when standard input is a terminal, 2 when it is not.
int getAgentExecType(void);

// Directories and the internationalisation library.
int buildDirs(void);
// 3 created, 4 already there, 2 failure (missing parents are made with the same mode).
int makeRecursiveDir(char *path, int mode);
int setLqsDir(void);
int setNlsDir(void);
void printConfigurationParameters(void);

// The daemon's start sequence (isDaemon 0: in the foreground of a command-line process).
int startServiceCMD(int isDaemon);
int startDaemon(void);
int serviceMainNotDeamon(void);
// 0 when the security level asks for the SSL toolkit, 21 when it does not, 1 on error.
int isKpzkitRequired(void);
// 0 when the toolkit's prerequisite script ends with exit code 0, else 1.
int checkKpzKitPrerequisites(const char *directory);

// The daemon's initialisation (0, 1, or -1 when the caches cannot be made), start of work and
// ordered shutdown.
int serviceInitialization(void);
int initAgentInfo(void);
int startAgent(void);
int serviceFinalization(void);
// The -e handler in the daemon: the shutdown; 5.
int stopAgentCMD(void);

// Daemon process (unix/common).
int startAsDaemon(void);
int dispatchService(void);
// Returns 20 after a normal stop, 2 or 12 (another daemon holds the lock) on a failed start.
int serviceMain(int isDaemon);
// 0 not running, 1 running, 2 the lock file could not be opened or tested.
int isDaemonRunning(void);
// Sends {code, 0} to the starter on descriptor 0, then points descriptor 0 at /dev/null.
void notifyFatherProc(int code);
int put_msg(int fd, int code, const char *text, int length);
int get_msg(int fd, int *code);
int lock_reg(int fd, int command, int type, off_t offset, int whence, off_t length);
// -1 on failure, 0 when the range could be locked, else the holder's process id.
pid_t lock_test(int fd, int type, off_t offset, int whence, off_t length);
// The SIGTERM path: one word into the channel's stop pipe; 3, or 4.
int stopAgent(void);
int serviceInstall(void);
int serviceRemove(void);
// One step of the daemon's main loop: one connection served.
int handleCLIRequest(void);

// Threads and signals (unix/common).
int zylAgentInitThreads(void);
int zylAgentStartThreads(void);
int zylAgentStopThreads(void);
void block_signals(void);
void enable_signals(void);

// Set by -clone: main deletes the agent's files after the option.
extern int cloneCmdDeleteFiles;
