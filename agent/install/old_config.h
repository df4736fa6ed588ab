// Import of an older agent's configuration: its qoragent.ini loaded in the format of whichever
// earlier release wrote it, its values copied over the install parameters; without one, a new
// agent id and the logging values of a fresh agent. And the older logging configuration's
// logger settings.
#pragma once

#include <stdint.h>

#include "agent/common/utility/zyl_int64.h"
#include "agent/install/lib/conf_writer.h"
#include "agent/install/setup_limits.h"

// Results of loadOldConfigurationFile.
enum {
  IMPORT_DONE = 1,
  IMPORT_NO_ID = -3,          // no agent id could be made
  IMPORT_UNSUPPORTED = -6,    // an old file exists but loads in no known format
  IMPORT_NOT_PREPARED = -21   // the configuration module could not be prepared
};

// The format version (1 to 9) the old file loaded in, 0 when there was none.
extern int devisedAgentVersion;
// What the new configuration file takes from the import.
extern char agentVersion[qor::install::kTextField];
extern zyl_int64 agentID;
extern char traceLevel[qor::install::kFlagField];
extern int32_t traceSize;
extern int32_t traceFiles;
extern int32_t msglogSize;
extern int32_t msglogFiles;
extern char excludedDirs[qor::install::kLongTextField];
extern char usrdt1[qor::install::kLongTextField];
extern char usrdt2[qor::install::kLongTextField];
extern char usrdt3[qor::install::kLongTextField];
extern char assumeAutoFS[qor::install::kShortField];
// Description, inheritance and level of each component trace logger.
extern LogFilterEntry vexraFilters[qor::setup::kLogFilterRows];

// IMPORT_DONE, or one of the failures above.
int loadOldConfigurationFile(void);
// Reads /etc/qorlog.properties into vexraFilters: 0, or the property-file reader's code.
int loadOldLogFilters(void);

namespace qor::setup {

// The text with the user and password of a "user:pass@host" proxy replaced, for traces.
void maskedProxy(const char *proxy, char *out, size_t size);

}  // namespace qor::setup
