// The agent's two persistent property caches: agent.properties (the agent's own state) and
// cmds.properties (the command queue), each value in memory under its own mutex.
#pragma once

#include <stdint.h>

#include "agent/common/utility/prop_list.h"
#include "agent/common/utility/zyl_int64.h"

// Parameters of agent.properties; 101..146 hold integers, 147..149 texts.
typedef enum AgentCacheParameter {
  USE_SNAPSHOT_PERIOD_ID = 101,
  USE_REPORT_PERIOD_ID = 102,
  DATA_UPLOAD_PERIOD_ID = 103,
  SW_INVENTORY_START_ID = 104,
  SW_INVENTORY_TYPE_ID = 105,
  SW_INVENTORY_VALUE_ID = 106,
  HW_INVENTORY_START_ID = 107,
  HW_INVENTORY_TYPE_ID = 108,
  HW_INVENTORY_VALUE_ID = 109,
  SERVICE_TIMEOUT_ID = 110,
  CATALOG_MAJOR_VERSION_WINDOWS_ID = 111,
  CATALOG_MINOR_VERSION_WINDOWS_ID = 112,
  CATALOG_HASH_WINDOWS_ID = 113,
  CATALOG_MAJOR_VERSION_SOLARIS_ID = 114,
  CATALOG_MINOR_VERSION_SOLARIS_ID = 115,
  CATALOG_HASH_SOLARIS_ID = 116,
  CATALOG_MAJOR_VERSION_ULX_ID = 117,
  CATALOG_MINOR_VERSION_ULX_ID = 118,
  CATALOG_HASH_ULX_ID = 119,
  CATALOG_MAJOR_VERSION_HPUX_ID = 120,
  CATALOG_MINOR_VERSION_HPUX_ID = 121,
  CATALOG_HASH_HPUX_ID = 122,
  CATALOG_MAJOR_VERSION_ZQ700_ID = 123,
  CATALOG_MINOR_VERSION_ZQ700_ID = 124,
  CATALOG_HASH_ZQ700_ID = 125,
  CATALOG_MAJOR_VERSION_LINUX_ID = 126,
  CATALOG_MINOR_VERSION_LINUX_ID = 127,
  CATALOG_HASH_LINUX_ID = 128,
  USE_SIGNATURES_VERSION_ID = 129,
  DOWNLOAD_PARAMETERS_PERIOD_ID = 130,
  HW_SCAN_CONFIG_VERSION_ID = 131,
  FULL_HW_SCAN_CONFIG_VERSION_ID = 132,
  SW_SCAN_CONFIG_VERSION_ID = 133,
  REMOTE_SW_SCAN_CONFIG_VERSION_ID = 134,
  SW_SCAN_PERFORMED_ID = 135,
  USE_SCAN_PERFORMED_ID = 136,
  USE_SCAN_ID = 137,
  HW_SCAN_PERIOD_ID = 138,
  PING_PERIOD_ID = 139,
  AGENT_STATUS_ID = 140,
  CERTIFICATE_START_DATE_ID = 141,
  CERTIFICATE_EXPIRATION_DATE_ID = 142,
  AGENT_STATE_ID = 143,
  AGENT_PID_ID = 144,
  REMOTE_SW_SCAN_ENABLED_ID = 145,
  AGENT_SERVER_TIME_OFFSET_ID = 146,
  SERVER_GUID_ID = 147,
  HW_SCAN_CHECKSUM_ID = 148,
  QOR_SUBCAPACITY_CHECKSUM_ID = 149
} AgentCacheParameter;

// Statistics of the command queue in cmds.properties.
typedef enum CmdsCacheGeneralParameter {
  COMMAND_QUEUE_STAT_STATUS_ID = 201,
  COMMAND_QUEUE_STAT_ON_ID = 202,
  COMMAND_QUEUE_STAT_CONN_ID = 203,
  COMMAND_QUEUE_STAT_CONNP_ID = 204,
  COMMAND_QUEUE_STAT_UPDATE_ID = 205,
  COMMAND_QUEUE_STAT_LAST_UPDATE_ID = 206
} CmdsCacheGeneralParameter;

// The scheduled commands of cmds.properties.
typedef enum CmdsCacheCommand {
  CHECK_CONNECTION_STATUS_CMD_ID = 207,
  PLUG_IN_CMD_ID = 208,
  CERTIFICATE_POLLING_CMD_ID = 209,
  DOWNLOAD_PARAMETERS_CMD_ID = 210,
  INVENTORY_SCAN_CMD_ID = 211,
  HARDWARE_SCAN_CMD_ID = 212,
  FULL_HARDWARE_SCAN_CMD_ID = 213,
  UPLOAD_DATA_CMD_ID = 214,
  DELETE_DATA_CMD_ID = 215,
  USE_SNAPSHOT_CMD_ID = 216,
  USE_REPORT_CMD_ID = 217,
  SELF_UPDATE_CMD_ID = 218
} CmdsCacheCommand;

// The fields of each command.
typedef enum CmdsCacheCommandField {
  CMD_FIELD_ID = 1,
  CMD_FIELD_ACTIVE = 2,
  CMD_FIELD_START = 3,
  CMD_FIELD_END = 4,
  CMD_FIELD_PERIOD = 5,
  CMD_FIELD_LAST_TRY = 6,
  CMD_FIELD_LAST_EXEC = 7,
  CMD_FIELD_CURRENT_PERIOD = 8,
  CMD_FIELD_HIST_LAST_TRY = 9,
  CMD_FIELD_HIST_LAST_EXEC = 10
} CmdsCacheCommandField;

// Results of the cache operations.
enum {
  PROP_CACHE_OK = 0,
  PROP_CACHE_ERROR = 1,
  PROP_CACHE_FILE_CORRUPTED = 2,
  PROP_CACHE_INVALID_VALUE = 3
};

// Both caches: open from (or create) their files in cacheDir; 0, or 1. deleteCache writes back
// a cache whose values changed since its file was last written or read, then closes both.
int createCache(void);
int deleteCache(void);
// Both caches for a process that only looks at them while the daemon owns the files: a missing
// or unusable file reads as the defaults, and nothing is ever written back; 0, or 1.
int createCacheReadOnly(void);

// agent.properties.
int initAgentCache(void);
int initAgentCacheReadOnly(void);
int closeAgentCache(void);
int setAgentCacheIntValue(int id, zyl_int64 value);
int getAgentCacheIntValue(int id, zyl_int64 *value);
// Keeps at most 63 characters; refuses a text that the file could not give back unchanged.
int setAgentCacheCharValue(int id, const char *text);
// Copies at most length - 1 characters and a NUL.
int getAgentCacheCharValue(int id, char *buffer, int length);
// Replaces the file as a whole with the values in memory; 0, or 1 (the old file then stays).
int writeAllToAgentCache(void);
// 0 loaded, 2 unreadable or not exactly 49 entries (memory unchanged), 1 lock failure.
int readAllFromAgentCache(void);
int checkAgentCacheParameter(PropList *list, int id);
// buffer: at least 40 bytes.
int getAgentPropertiesKeyName(int id, char *buffer);
int setAgentCacheDefaultValue(int id);
int setAgentCacheAllDefaultValues(void);
int initAllAgentCacheValues(void);
int lockMutexForParameter(int id);
int unlockMutexForParameter(int id);

// cmds.properties.
int initCmdsCache(void);
int initCmdsCacheReadOnly(void);
int closeCmdsCache(void);
int setCmdsCacheGeneralIntValue(int id, zyl_int64 value);
int getCmdsCacheGeneralIntValue(int id, zyl_int64 *value);
int setCmdsCacheCommandIntValue(int commandId, int field, zyl_int64 value);
int getCmdsCacheCommandIntValue(int commandId, int field, zyl_int64 *value);
// Reads count fields into values, in order; stops at the first failure with 1.
int getCmdsCacheCommandIntValues(int commandId, const int *fields, unsigned count,
                                 zyl_int64 *values);
int writeAllToCmdsCache(void);
// 0 loaded, 2 unreadable or not exactly 126 entries, 1 lock failure.
int readAllFromCmdsCache(void);
int checkCmdsCacheGeneralParameter(PropList *list, int id);
int checkCmdsCacheCommandParameter(PropList *list, int commandId, int field);
int getCmdsGeneralPropertiesKeyName(int id, char *buffer);
int getCmdsCommandPropertiesKeyName(int commandId, int field, char *buffer);
int setCmdsCacheGeneralDefaultValue(int id);
int setCmdsCacheCommandDefaultValue(int commandId, int field);
int setCmdsCacheAllDefaultValues(void);
int initAllCmdsCacheValues(void);
int lockMutexForCmdsGeneralParameter(int id);
int unlockMutexForCmdsGeneralParameter(int id);
int lockMutexForCmdsCommandParameter(int commandId, int field);
int unlockMutexForCmdsCommandParameter(int commandId, int field);

// Value checks of both caches.
// 1 when the whole text is a decimal number (blanks, sign, digits; "" passes), its value in
// *value; 0 otherwise and for NULL.
int checkInt64Type(const char *text, zyl_int64 *value);
// 1 when minimum <= value <= maximum as unsigned numbers.
int checkInt64ValueRange(uint64_t value, uint64_t minimum, uint64_t maximum);
int isValidGUID(const char *text);
// 1 for "" or 32 characters of 0-9 and A-F; 0 otherwise and for NULL.
int isValidChecksum(const char *text);
// Removes leading and trailing white space of a UTF-8 text in place.
void trim_string(char *text);
