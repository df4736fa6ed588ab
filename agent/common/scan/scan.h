// The agent's side of every scan: the paths of a scan kind's files, the scanner command line, the
// run of the scanner program with its exit status judged into the agent error-status bits, and
// the hand-off of a result into the upload directory.
//
// Use:
//   int rc = runOXAtask(SCAN_HW, 0);  // 1 handed over, 4 nothing new, 0 failure
// Paths lie in scannerDir, scannerDefaultDir and uploadDir (agent_globals.h); the programs in
// OXAcfgDir, set by initOXAinfo (system_info/oxa_info.h).
#pragma once

#include <stdint.h>

#include <string>

#include "agent/common/utility/zyl_int64.h"

// The scan kinds.
typedef enum ScanType {
  SCAN_HW = 0,
  SCAN_FULL_HW = 1,
  SCAN_LOCAL_SW = 2,
  SCAN_REMOTE_SW = 3,
  SCAN_USE_SETUP = 4,
  SCAN_USE_SNAPSHOT = 5,
  SCAN_USE_REPORT = 6
} ScanType;

// The product id the use scanner counts for.
#define ZYL_USE_PRODUCT_ID "9901-Q58"

// 1 when stat succeeds, else 0.
int fileExists(const char *path);

// Appends '"' OXAcfgDir "/" program '"' to buffer; 0, or -1 for a kind outside 0-6 or no room.
int getScannerPath(int scanType, char *buffer, int length);
// The kind's configuration file: 0 found; 1 none yet for a software scan (skip it); -1 error.
// A hardware kind whose downloaded file is missing falls back to its default file.
int getConfigFilePath(int scanType, char *buffer, int length);
// Catalogue list, warnings file and output file in scannerDir; 0, or -1 for a kind without one.
int getInputFilePath(int scanType, char *buffer, int length);
int getWarningFilePath(int scanType, char *buffer, int length);
int getOutputFilePath(int scanType, char *buffer, int length);

// Agent-cache ids of a platform's catalogue versions ("Windows", "Solaris", "ULX", "HPUX",
// "r9/XS", "Linux"); -1 for any other text.
int getCatalogMajorVersionCacheID(const char *platform);
int getCatalogMinorVersionCacheID(const char *platform);
int getCatalogHashCacheID(const char *platform);
// scannerDir/<platform directory>/catalog_<major>.<minor>.zip; 0, or -1.
int createCatalogFilePath(const char *platform, zyl_int64 major, zyl_int64 minor, char *buffer,
                          int length);
// Writes the software kind's catalogue list, newest first; 0, or -1 (the list may be incomplete).
int createFileWithCatalogPaths(int scanType);

// Runs the kind's scanner and judges its exit status: 0 status 0; 1 no configuration yet (not
// run); -1 failure.
int invokeOXAscanner(int scanType);
// A scan and the hand-off of its result: 1 done; 4 nothing to hand over; 0 failure.
int runOXAtask(int scanType, int force);
// zprobfs -reset: 0 when it ended with status 0, else -1.
int resetOXAcache(void);

namespace qor::scan {
// Whether a scanner program may run in this process: as root only a program that root owns, in
// a directory that root owns, neither writable by group or others (logged when refused).
bool scannerRunAllowed(const std::string &program);
}  // namespace qor::scan

// 2n upper-case hexadecimal digits of the bytes and a NUL into text (2n + 1 bytes); n.
int hexdump(const unsigned char *bytes, char *text, int n);
