// Fixed sizes, counts and names of the two property caches.
#pragma once

#include <stddef.h>
#include <sys/types.h>

// Key fields: at most 39 characters and a NUL.
constexpr size_t kCacheKeySize = 40;
// Text values: at most 63 characters and a NUL.
constexpr size_t kCacheTextSize = 64;
constexpr size_t kCacheTextMax = kCacheTextSize - 1;
// A checksum text: 32 hexadecimal digits.
constexpr size_t kCacheChecksumLength = 32;
// Cache file paths: at most 1023 characters.
constexpr size_t kCachePathSize = 1024;

// agent.properties: 46 integers (101..146) followed by 3 texts (147..149).
constexpr int kAgentFirstId = 101;
constexpr int kAgentLastIntId = 146;
constexpr int kAgentLastId = 149;
constexpr size_t kAgentIntCount = 46;
constexpr size_t kAgentTextCount = 3;
constexpr size_t kAgentEntryCount = kAgentIntCount + kAgentTextCount;

// cmds.properties: 6 queue statistics (201..206), then 12 commands (207..218) of 10 fields.
constexpr int kCmdsFirstGeneralId = 201;
constexpr int kCmdsLastGeneralId = 206;
constexpr int kCmdsFirstCommandId = 207;
constexpr int kCmdsLastCommandId = 218;
constexpr int kCmdsFirstField = 1;
constexpr int kCmdsLastField = 10;
constexpr size_t kCmdsGeneralCount = 6;
constexpr size_t kCmdsCommandCount = 12;
constexpr size_t kCmdsFieldCount = 10;
constexpr size_t kCmdsEntryCount = kCmdsGeneralCount + kCmdsCommandCount * kCmdsFieldCount;

constexpr const char kAgentCacheFileName[] = "agent.properties";
constexpr const char kCmdsCacheFileName[] = "cmds.properties";
// A cache file that could not be loaded is kept under its name with this suffix.
constexpr const char kCorruptSuffix[] = ".corrupt";
// Mode of a cache file that did not exist before.
constexpr mode_t kCacheFileMode = 0644;
