// Fixed names and sizes of the service registration.
#pragma once

#include <stddef.h>
#include <sys/types.h>

namespace qor::service {

// The run-level script and its links, in the order they are made.
constexpr const char *kScriptPath = "/etc/init.d/qor";
constexpr const char *kLinkPaths[] = {"/etc/rc0.d/K01qor", "/etc/rc1.d/K01qor",
                                      "/etc/rc2.d/S01qor"};
constexpr mode_t kScriptMode = 0700;
constexpr mode_t kProgramMode = 0700;
// The agent program below a directory; the whole path is at most this long.
constexpr const char *kAgentProgram = "qoragent";
constexpr size_t kProgramPathMax = 127;
// A command of zyl_execute.
constexpr size_t kCommandMax = 511;
// Width of the '#' rules framing the script's notice.
constexpr size_t kRuleWidth = 79;

// Exit codes of the agent program that the start and stop read.
constexpr int kStartedCode = 0;
constexpr int kAlreadyRunningCode = 12;
constexpr int kKpzkitPrereqCode = 58;
constexpr int kCapacityCode = 60;
constexpr int kStoppedCode = 5;
constexpr int kNotRunningCode = 6;

}  // namespace qor::service
