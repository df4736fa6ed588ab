// What the scan module's files share: the table of scan kinds and the path builders over it.
#pragma once

#include <stdint.h>

#include <string>

#include "agent/common/scan/scan.h"

namespace qor::scan {

// One row of the scan kinds' table.
struct ScanKind {
  const char *program;       // in OXAcfgDir
  const char *mode;          // the use kinds' mode word, else NULL
  bool zip;                  // -zip
  const char *configOption;  // "-c", "-i", or NULL
  int versionId;             // agent-cache id of the configuration version, 0: none
  const char *catalogList;   // the software kinds' catalogue list name, else NULL
  bool output;               // -o and a result file
  bool productId;            // -id
  uint32_t clearedBits;      // cleared before the status is judged
  uint32_t failureBit;
  uint32_t corruptBit;      // 0: status 2 sets nothing
  const char *corruptText;  // "OXA scanner: ... configuration file corrupted (%s)."
  const char *failureText;  // "OXA scanner: ...: %s."
};

// The kind's row, NULL (and the "not supported" error logged) outside 0-6.
const ScanKind *scanKind(int scanType);

// dir + "/" + name into *path; false (logged) when it would pass kScanPathMax.
bool joinPath(const char *dir, const std::string &name, std::string *path);
// Copies path into buffer of length bytes; 0, or -1 when it does not fit.
int copyOut(const std::string &path, char *buffer, int length);

// The scanner program of the kind in OXAcfgDir.
bool scannerProgram(int scanType, std::string *path);
// The kind's configuration, catalogue list, warnings file and result file (scan_paths.cpp).
int configFile(int scanType, std::string *path);
bool inputFile(int scanType, std::string *path);
bool warningFile(int scanType, std::string *path);
bool outputFile(int scanType, std::string *path);

}  // namespace qor::scan
