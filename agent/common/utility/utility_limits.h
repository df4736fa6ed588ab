// Fixed sizes and limits of the agent foundation's utilities.
#pragma once

#include <stddef.h>

// Directory texts kept by the process (cacheDir, OXAcfgDir, baseDir).
constexpr size_t kAgentDirSize = 1024;

// Containers: elements per pool block.
constexpr int kListNodesPerBlock = 50;
constexpr int kHashSlotsPerBlock = 100;

// Files.
constexpr size_t kCopyChunk = 2048;           // copies and text replacement work in such chunks
constexpr size_t kLineChunk = 512;            // line buffers start with and grow by this
constexpr size_t kDirEntrySize = 1024;        // elements of directory listings and file lists
constexpr size_t kMoveFilePathMax = 255;      // each path that moveFile builds
constexpr size_t kWalkPathMax = 511;          // paths built by directory walks and their copies
constexpr size_t kTreePathMax = 1023;         // deleteFile, zyl_rmdir, getFiles
constexpr size_t kMkdirPathMax = 511;         // the parent walk of zyl_mkdir
constexpr size_t kReplaceTempPathMax = 1023;  // stringReplaceInFile's temporary file
constexpr unsigned kNewFileMode = 0600;       // files made by copies and replacement
constexpr unsigned kNewDirMode = 0700;        // directories made by zyl_mkdir
constexpr unsigned kRemoveMode = 0700;        // mode set before a file is removed
constexpr unsigned kMapCreateMode = 0640;     // a file created for a writable mapping

// Host.
constexpr const char kConfDir[] = "/etc";
constexpr const char kDefaultTempDir[] = "/tmp/zomv";
constexpr const char kLoopbackPrefix[] = "127.0.0.1";

// Random numbers: the generator gives 0..kRandMax.
constexpr unsigned kRandMax = 32767;

// Property lists.
// The largest property file read (the agent's are a few KB; a link to a device or a runaway file
// must not be read into memory).
constexpr size_t kPropFileMax = 1 << 20;
constexpr size_t kPropTraceCut = 511;         // name and value are cut to this for the trace
constexpr size_t kScanGroupMax = 120;
constexpr const char kScanGroupForbidden[] = "#&;<>";
