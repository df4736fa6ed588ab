// The communication control that the agent core's facade calls: the default server and its URL
// for the security level, one service call with its outcome mapped to a CommStatus, the clock
// resynchronised when the server says the time is off, and single file downloads.
#pragma once

#include <stdint.h>

#include "agent/common/utility/zyl_containers.h"
#include "agent/common/utility/zyl_int64.h"
#include "agent/net/net_limits.h"

constexpr int kCommTextSize = 256;

// The settings the agent core fills from the configuration file.
typedef struct CommSettings {
  char agentId[kCommTextSize];  // decimal text
  int securityLevel;            // 0, 1 or 2; initialisation reads its low byte
  char organization[kCommTextSize];
  char spare[kCommTextSize];
  char server[kCommTextSize];
  int force;  // changeHttpCommSettings: apply even when the level is unchanged
  char path[kCommTextSize];
  uint16_t port;
  uint16_t securePort;
  uint16_t clientAuthPort;
  int16_t useProxy;
  char proxy[kCommTextSize];
  uint16_t proxyPort;
  char agentTempDir[kCommTextSize];  // not read here
  char agentBaseDir[kCommTextSize];  // not read here
} CommSettings;

typedef struct CommInitInfo {
  zyl_int64 agentId;  // configured, or the client certificate's when the configured one is 0
  int kpzkitStatus;
  int32_t caStartDate;
  int32_t caExpirationDate;
  char kpzkitVersion[kCommTextSize];
  int certificatePollingNeeded;  // 1 when level 2 fell back to level 1
} CommInitInfo;

typedef struct ServerInfo {
  char host[kCommTextSize];
  char uri[kCommTextSize];
  uint16_t httpPort;
  uint16_t httpsPort;
  uint16_t clientAuthPort;
  uint8_t securityLevel;
} ServerInfo;

typedef enum CommStatus {
  COMM_PACKET_ALREADY_RECEIVED = 0,
  COMM_CONNECTION_ERROR = 1,
  COMM_FAILURE = 2,
  COMM_OK = 3,
  COMM_CLOCK_SET = 4,
  COMM_UNKNOWN_AGENT = 5,
  COMM_NEW_AGENT_PLUGIN = 17,
  COMM_UNKNOWN_DIVISION = 18,
  COMM_UNKNOWN_NODE = 19,
  COMM_INVALID_CATALOG = 20,
  COMM_INVALID_CATALOG_TIMESTAMP = 21,
  COMM_PLUGIN_DENIED = 22,
  COMM_OBSOLETE_INVENTORY = 33,
  COMM_INVENTORY_DIFF_FAILED = 34,
  COMM_NO_NEW_AGENT = 49,
  COMM_INVALID_AGENT = 50,
  COMM_HW_RESCAN = 82,
  COMM_WRONG_FILE_CONTENT = 83,
  COMM_UNKNOWN_FILE = 84
} CommStatus;

// The default server and the current security level (0 HTTP, 1 HTTPS, 2 HTTPS with client
// authentication), from initialisation to shutdown.
extern ServerInfo default_server;
extern int cur_sec;

// 0, or 2 (nothing kept).
int initHttpCommunication(const CommSettings *settings, CommInitInfo *info);
// Uses agentId, securityLevel and force; 0, or 2 for an unknown level.
int changeHttpCommSettings(const CommSettings *settings);
int closeHttpCommunication(void);
// One service call (NULL serverInfo: the default server); a CommStatus.
int ctrlHttpCommService(const ServerInfo *serverInfo, int serviceId, void *requestData,
                        List *files, void *replyData, int timeout);
// GET of serverInfo's uri into path (a name from the uri appended with appendName); 0 ok,
// 1 connection or input/output error, 2 other failure.
int zylGetFileFromServer(const ServerInfo *serverInfo, char *path, int pathSize, int appendName);
