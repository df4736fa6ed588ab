// Fixed paths, sizes and modes of the agent, configuration and common log directories.
#pragma once

#include <stddef.h>
#include <sys/types.h>

namespace qor::dirs {

constexpr const char kCfgDirWithSlash[] = "/etc/";
constexpr const char kAgentIniName[] = "qoragent.ini";
constexpr size_t kIniPathMax = 511;            // the configuration file's path
constexpr size_t kConfValueSize = 1024;        // values read from the configuration file

// The product family's common directory file and the agent's default common directory.
constexpr const char kCommonCfgDir[] = "/etc/kelvad/pernith/common/cfg";
constexpr const char kCommonCfgFile[] = "log.properties";
// The largest common-directory file read (it holds one line).
constexpr size_t kCommonCfgFileMax = 64 * 1024;
constexpr const char kCommonDirKey[] = "pernith_common_dir";
constexpr const char kDefaultCommonDir[] = "/var/kelvad/pernith/common";
constexpr size_t kCommonDirSize = 512;         // buffers of the common directory
constexpr size_t kCommonLineMax = 1023;
constexpr mode_t kCommonDirMode = 0771;
constexpr mode_t kCommonFileMode = 0700;

// The log tree below the common directory, in the order it is made.
constexpr const char *const kLogTree[] = {"XEB/logs/agent/trace", "XEB/logs/agent/message",
                                          "XEB/logs/install/trace", "XEB/ffdc/agent",
                                          "XEB/scripts/agent"};

// Free space the common directory's file system must have (about 30 MiB).
constexpr unsigned long long kCommonFreeBytes = 31457280ULL;

// Answers of the virtual-machine probes on this platform.
constexpr int kVMTypeThisPlatform = 4;
constexpr int kVMPrereqThisPlatform = 5;

}  // namespace qor::dirs
