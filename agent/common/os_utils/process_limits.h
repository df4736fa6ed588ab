// Fixed sizes of the child-process layer.
#pragma once

// Words that a command text may be split into; a text with more is refused.
#define ZYL_MAX_COMMAND_WORDS 68

// Length of the joined command text that exec_pcmd uses in its messages.
#define ZYL_PCMD_TEXT_CHARS 2047

// Longest initial-arguments text of a process (the platform's psargs field).
#define ZYL_PSARGS_CHARS 80

// Seed buffer of fillRandomData: two 32-bit time values, then the host name.
#define ZYL_SEED_SIZE 264
#define ZYL_SEED_HOST_SIZE 256
