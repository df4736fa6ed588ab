// The process-level system services of the scanner-package tools: running a program, the
// environment, the file-creation mask, the user and its password entry.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace oxa::sys {

// Starts program directly (no command interpreter) with args as its arguments after argv[0],
// standard input, output and error on the null device (or this process's own with
// keepStandardStreams), and waits for it. The wait status (0 when it exited with 0), or -1 when
// it could not be started.
int runProgram(const std::string &program, const std::vector<std::string> &args,
               bool keepStandardStreams = false);

// The variable's value, or none when it is not set.
std::optional<std::string> getEnv(const std::string &name);
// Sets the variable for this process and the programs it starts; 0, or -1.
int setEnv(const std::string &name, const std::string &value);

// The process's file-creation mask: sets it and returns the old one.
mode_t setUmask(mode_t mask);

uid_t realUserId();
uid_t effectiveUserId();
// The home directory of the password entry of the real user id, else of the login name; "" when
// there is none.
std::string passwordHomeDirectory();

// A write beyond the file-size limit fails with EFBIG instead of ending the process, so that the
// failed write is rolled back like any other.
void ignoreFileSizeSignal();

}  // namespace oxa::sys
