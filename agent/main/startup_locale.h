// The start and end of the internationalisation library for the agent and its setup tool: the
// operating system's code set as the default, and the UTF-8 code set for the text checks.
#pragma once

// Sets the code-set directory and catalogue path (lqsDir, nlsDir) and starts the library; 1.
int zylLocalizationInit(void);
// Frees both code sets and ends the library; its status.
int zylLocalizationFree(void);
