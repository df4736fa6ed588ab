// Process-wide values that the agent core fills at start-up and the foundation reads: directories,
// the two code-set handles of the agent's text functions and the built-in catalogue texts.
#pragma once

#include <stdint.h>

#include <atomic>

#include "agent/common/utility/utility_limits.h"
#include "lqs/lqs_codeset.h"

// Directory of the two property caches.
extern char cacheDir[kAgentDirSize];
// The scanner package's program directory; empty until the scanner registry is read.
extern char OXAcfgDir[kAgentDirSize];
// The agent's base directory.
extern char baseDir[kAgentDirSize];
// The agent's scanner directory (downloaded scanner files) and temporary directory (redirected
// replies, self-update files); empty until the start-up sets them.
extern char scannerDir[kAgentDirSize];
extern char tempDir[kAgentDirSize];

// Filled by the agent's start-up (the daemon and the command line alike) and read everywhere
// below it; each text is terminated at its last byte.
extern char global_argv[kAgentDirSize];      // the program path as given in argument 0
extern char confDir[kAgentDirSize];          // the configuration directory
extern char conf_file[kAgentDirSize];        // confDir + "/qoragent.ini"
extern char baseDataDir[kAgentDirSize];      // agent_base_data_dir, else baseDir
extern char lqsDir[kAgentDirSize];           // baseDir + "/codeset"
extern char nlsDir[kAgentDirSize];           // baseDir + "/nls/%L/%N.cat"
extern char keyDir[kAgentDirSize];           // baseDataDir + "/keydb/"
extern char scannerDefaultDir[kAgentDirSize];  // baseDataDir + "/scanner_default"
extern char uploadDir[kAgentDirSize];        // baseDataDir + "/upload"
extern char kpzkitDir[kAgentDirSize];        // baseDir + "/kpzkit"
// Seconds since 1970 when the daemon's start sequence began.
extern std::atomic<int64_t> agent_startup_time;
// 1 from the start of the daemon's ordered shutdown on: every wait for a task permission ends.
extern std::atomic<int> stopping_agent;

// Code set of the operating system's locale and UTF-8; set by the localisation start-up.
extern lqs_cs_t default_codeset;
extern lqs_cs_t utf8_codeset;

// The built-in text of message n of the agent catalogue (table qoragt), or fallback when there is
// no such message.
const char *agentDefaultText(int number, const char *fallback);
