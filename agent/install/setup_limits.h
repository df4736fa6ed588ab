// Fixed sizes, names and built-in values of the setup tool.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

namespace qor::setup {

// Every path and text of the run state and of the install parameters lives in a buffer of this
// size; what does not fit with its terminator is refused, never cut.
constexpr size_t kParamSize = 512;
// The old agent's version text.
constexpr size_t kVersionSize = 64;

// The file tables: eleven paths, of which these entries are used.
constexpr int kFileEntries = 11;
enum FileEntry { kServerCertEntry = 2, kLogConfigEntry = 3, kAgentIniEntry = 7,
                 kAgentCertEntry = 9 };

// The logger-settings table read from an older logging configuration: three rows for each of the
// twelve trace components.
constexpr int kLogFilterRows = 36;

// Built-in install parameters.
constexpr const char *kDefaultScanGroup = "DEFAULT";
// The server of a response file that names none: this machine under its loopback host name.
constexpr const char *kDefaultServer = "localhost";
constexpr int32_t kDefaultPort = 9988;
constexpr int32_t kDefaultSecurePort = 9999;
constexpr int32_t kDefaultClientAuthPort = 9977;
constexpr const char *kDefaultPath = "/msghandler/service";
constexpr const char *kDefaultOrganization = "DEFAULT_CUSTOMER";
constexpr const char *kDefaultProxy = "none";
constexpr int32_t kDefaultProxyPort = 3128;
constexpr const char *kDefaultAgentTempDir = "/tmp/zomv/";
constexpr const char *kDefaultFilesDir = "utilities/default/";
// The agent refuses a port outside this range, so the response file may not give one.
constexpr long kLowestPort = 1;
constexpr long kHighestPort = 65535;

// Fresh-install logging values of the new configuration file.
constexpr const char *kFreshTraceLevel = "MIN";
constexpr int32_t kFreshTraceSize = 1000000;
constexpr int32_t kFreshTraceFiles = 10;
constexpr int32_t kFreshMsglogSize = 1000000;
constexpr int32_t kFreshMsglogFiles = 4;

// The release this tool installs, written into every new configuration file.
constexpr const char *kAgentVersion = "7.2.2.24";

// The setup tool's own trace: file name, level, size in bytes and file count.
constexpr const char *kSetupTraceName = "traceDeployagent";
constexpr const char *kSetupTraceLevel = "MAX";
constexpr const char *kSetupTraceSize = "100000";
constexpr const char *kSetupTraceFiles = "3";

// The marker file of this release in the install directory: spaces only.
constexpr const char *kMarkerFileName = "QVXQRX5MAGENT0702.SYS2";
constexpr size_t kMarkerSpaces = 50;
constexpr mode_t kMarkerFileMode = 0644;
// Keystore directories and the agent's private certificate are for the agent's user alone.
constexpr mode_t kKeystoreDirMode = 0700;
constexpr mode_t kPrivateCertMode = 0600;

// Children's output: read in blocks, cut into lines of at most this many bytes.
constexpr size_t kReadBlock = 4096;
constexpr size_t kOutputLineMax = 1023;
// The scanner installer's argument vector: at most eight arguments of 512 characters each.
constexpr int kInstallerArgs = 8;
constexpr size_t kInstallerArgSize = 513;
// The joined command line in the trace.
constexpr size_t kCommandTraceMax = 2047;
// Paths built for the software-distribution component.
constexpr size_t kDistributionPathMax = 1023;
// The product id under which the scanner package and the software-distribution component know
// this agent.
constexpr const char *kProductId = "9901-Q58";
// The wait for a program of the oldest agent generation to end before its directory goes.
constexpr int64_t kOldestAgentWaitMillis = 10000;
// The old agent version whose caches the new agent reads as they are.
constexpr const char *kCacheCompatibleVersion = "7.2.2.24";

}  // namespace qor::setup
