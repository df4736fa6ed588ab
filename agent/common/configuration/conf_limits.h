// Fixed sizes and value bounds of the agent configuration file module.
#pragma once

#include <stddef.h>

// The configuration file's name in the configuration directory.
constexpr const char kConfFileName[] = "qoragent.ini";

// The largest configuration file read (the real one is a few KB).
constexpr size_t kConfFileMax = 1 << 20;
// Line buffers of the loader start with and grow by this much.
constexpr size_t kConfLineChunk = 1024;
// The default temporary directory kept by zyl_conf_init, terminator included.
constexpr size_t kConfTempDirSize = 1024;
// Buffer into which agentUseProxy reads use_proxy.
constexpr size_t kUseProxyBufferSize = 200;

// Bounds of the integer keys, both included.
constexpr long kPortMin = 1;
constexpr long kPortMax = 65535;
constexpr long kSecurityLevelMin = 0;
constexpr long kSecurityLevelMax = 2;
constexpr long kLogSizeMin = 65536;
constexpr long kLogSizeMax = 16777216;
constexpr long kLogFilesMin = 1;
constexpr long kLogFilesMax = 10;

// Format versions that the loader knows; others are mapped onto these.
constexpr int kConfFormatMin = 1;
constexpr int kConfFormatMax = 9;
