// The install-time writers: a complete agent configuration file from a record of values, and the
// component-filtering section appended to the logging configuration.
#pragma once

#include <stdint.h>

#include "agent/common/utility/zyl_int64.h"
#include "agent/install/lib/install_limits.h"

// Every value of one agent configuration file; texts are NUL-terminated within their width.
typedef struct AgentConfFileParams {
  char agent_version[qor::install::kTextField];
  zyl_int64 agentid;
  char scan_group[qor::install::kTextField];
  char server[qor::install::kTextField];
  int32_t port;
  int32_t secure_port;
  int32_t client_auth_secure_port;
  int32_t security_level;
  char fips_enabled[qor::install::kFlagField];
  char path[qor::install::kTextField];
  char organization[qor::install::kTextField];
  char use_proxy[qor::install::kFlagField];
  char proxy[qor::install::kTextField];
  int32_t proxy_port;
  char pernith_common_dir[qor::install::kTextField];
  int32_t trace_size;
  char trace_level[qor::install::kFlagField];
  int32_t trace_files;
  int32_t msglog_size;
  int32_t msglog_files;
  char agent_base_dir[qor::install::kTextField];
  char agent_base_data_dir[qor::install::kTextField];
  char agent_temp_dir[qor::install::kTextField];
  char scan_exclude_dirs[qor::install::kLongTextField];
  char userdata1[qor::install::kLongTextField];
  char userdata2[qor::install::kLongTextField];
  char userdata3[qor::install::kLongTextField];
  char assume_auto_fs[qor::install::kShortField];
  char dsd_enabled[qor::install::kShortField];
} AgentConfFileParams;

// One line of the component-filtering section; found 0 writes it commented out.
typedef struct LogFilterEntry {
  char key[qor::install::kTextField];
  char value[qor::install::kTextField];
  int32_t found;
} LogFilterEntry;

// The install file names: the agent program, its configuration file, the logging configuration,
// the code-set and catalogue directories; the other entries are empty.
extern char filenames[qor::install::kFileNameCount][qor::install::kFileNameSize];

// Writes dir + "qoragent.ini" (dir ends in '/') whole, replacing an older file only once the new
// one is complete on disk: 1 written; 0 the directory or the file cannot be made or written.
int writeMainConfFile(const char *dir, AgentConfFileParams params);
// Appends the filtering section to dir + "qorlog.properties": 1, or 0.
int writeVexRaConfFile(const char *dir, const LogFilterEntry *entries, int count);
