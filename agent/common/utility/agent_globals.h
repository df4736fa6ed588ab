// Process-wide values that the agent core fills at start-up and the foundation reads: directories,
// the two code-set handles of the agent's text functions and the built-in catalogue texts.
#pragma once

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

// Code set of the operating system's locale and UTF-8; set by the localisation start-up.
extern lqs_cs_t default_codeset;
extern lqs_cs_t utf8_codeset;

// The built-in text of message n of the agent catalogue (table qoragt), or fallback when there is
// no such message.
const char *agentDefaultText(int number, const char *fallback);
