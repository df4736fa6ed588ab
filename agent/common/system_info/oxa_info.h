// The scanner package as the agent finds it: the shared scanner registry file and, from its home
// directory, the directory of the scanner programs (OXAcfgDir).
#pragma once

// Reads the registry "/etc/oxa/oxa.ini" and sets OXAcfgDir to its OXA_HomeDirectory + "/bin";
// 0 when the home directory was found, 1 otherwise. Run once at start, before other threads.
[[nodiscard]] int initOXAinfo(void);

// The registry's path into buffer (always terminated at its last byte); 1 when it fit, 0 for a
// NULL buffer, a length of 0 or a path that had to be cut.
int getOXAIni(char *buffer, int length);
