// Child processes: started through the shell or as an argument vector, waited for through a
// registry that the SIGCHLD work updates, or detached; and the small process and environment
// helpers.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include "agent/common/os_utils/process_limits.h"

// How a child is started and waited for.
typedef enum ProcessFlags {
  ZYL_DETACH_PROCESS = 0x01,         // new session; nobody waits, no exit code
  ZYL_KEEP_STOPPED_PROCESS = 0x02,   // a stopped child stays stopped instead of being killed
  ZYL_WAITPID_PROCESS = 0x08,        // the waiting thread collects the child itself
  ZYL_EXEC_ARGV_PROCESS = 0x10,      // split the command into words, no shell
  ZYL_REGISTER_ONLY_PROCESS = 0x20,  // register and return without waiting
  ZYL_REGISTERED_PROCESS = 0x40,     // already registered: only wait
  ZYL_C_LOCALE_PROCESS = 0x80        // zyl_popen: LC_ALL=C in the child's environment
} ProcessFlags;

typedef struct ChildProcessRecord {
  int32_t pid;
  int32_t exited;  // 1 once the end is recorded
  int32_t flags;
  int32_t signaled;  // 1 when ended by a signal
  int32_t exitCode;  // exit status, or the signal number, or -1
} ChildProcessRecord;

// Registry.
int zyl_system_init(void);
void zyl_system_shutdown(void);
// SIGCHLD work: records the end of every registered child that ended or stopped; 0, or -1.
int zyl_child_exited(void);

// Runs the command (through "/bin/sh -c", or split into words with ZYL_EXEC_ARGV_PROCESS) and,
// unless detached, waits for it. 1 when it ended normally (its exit code stored) or was started
// detached; 0 otherwise (a signal number is stored for a killed child).
int zyl_system(int reserved, const char *command, const char *workingDir, int flags, int *exitCode);
// The same with a ready argument vector (NULL-terminated; element 0 is the program's path, run
// without a PATH search and without a shell): for every command line that holds outside text.
// A program that cannot be executed ends normally with status 127, as through a shell; started
// detached, it gives 0 (not started).
int zyl_system_argv(int reserved, const char *const argv[], const char *workingDir, int flags,
                    int *exitCode);

// Starts argv[0] (looked up in PATH) without a shell, with pipes to its input and to its output
// and error output as asked; the child's pid, 0 on failure.
pid_t zyl_popen(const char *const argv[], int *inputEnd, int *outputEnd, ChildProcessRecord *child,
                int flags);
// A change of a child's own environment: the value set, or put in front of the ':'-separated
// list (unless it is one of its entries already; an empty or relative value is refused).
typedef enum ZylEnvChange { ZYL_ENV_SET = 0, ZYL_ENV_PREPEND = 1 } ZylEnvChange;
typedef struct ZylChildEnvVar {
  const char *name;
  const char *value;
  int change;  // ZylEnvChange
} ZylChildEnvVar;
// zyl_popen with the child's environment changed by count entries (the program is looked up in
// the child's PATH); this process's environment, and so every later child's, stays as it is.
pid_t zyl_popen_env(const char *const argv[], const ZylChildEnvVar *vars, int count,
                    int *inputEnd, int *outputEnd, ChildProcessRecord *child, int flags);
// Closes the given pipe ends and collects the exit code (-1 when it cannot be had); 0.
int zyl_pclose(int *inputEnd, int *outputEnd, ChildProcessRecord *child, int *exitCode, int flags);
// zyl_popen with an output pipe, as a read stream; NULL on failure.
FILE *exec_pcmd(const char *const argv[], ChildProcessRecord *child, int flags);
int close_pcmd(FILE *stream, ChildProcessRecord *child, int *exitCode, int flags);

// Splits a command text into at most ZYL_MAX_COMMAND_WORDS words (quotes keep words whole);
// -1 when it holds more, else the word count. The words point into text, which is changed.
int zyl_split_command(char *text, char *words[ZYL_MAX_COMMAND_WORDS + 1]);

// Process helpers.
int zyl_stop_process(pid_t pid);
int zyl_check_process(pid_t pid);
int zyl_get_process_cmdline(pid_t pid, char *buffer, int32_t size);
int close_open_descriptors(void);
int fillRandomData(unsigned char buffer[ZYL_SEED_SIZE]);

// Environment helpers.
int set_env_var(const char *name, const char *value);
int get_env_var(const char *name, char *buffer, int32_t size);
int get_env_var_len(const char *name, int32_t *length);
// Puts "value:" in front of a ':'-separated variable unless value is one of its entries already.
// An empty or relative value is refused (1): it would make the search look in the working
// directory.
int env_var_prepend(const char *name, const char *value);
