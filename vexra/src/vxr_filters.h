// The level filter, the message-id filter and the problem-determination logger.
#pragma once

#include <cstdint>

#include "vexra/src/vxr_types.h"

// Filter dispatch: the event goes on to the filter's listeners when its class lets it pass.
void VxrBasicFilterFProcess(VxrObject *filter, VxrEvent *event);

int VxrLevelFilterFIsLoggable(VxrObject *filter, VxrEvent *event);
void VxrLevelFilterFCfgChange(VxrObject *filter, const char *property);

// Message-id filter modes.
constexpr std::int32_t VXR_MSGID_BLOCK = 1;
constexpr std::int32_t VXR_MSGID_PASSTHRU = 2;

struct VxrMsgIdFilterVars {
  std::int32_t mode;
  VxrStringList *patterns;
  VxrObject *formatter;  // one reference held
  std::int64_t repeatTime;
  VxrStringToStringMap *lastPassed;  // id -> "%lld" milliseconds
};

void *VxrMsgIdFilterFAllocVars(void);
void VxrMsgIdFilterFFreeVars(void *vars);
void VxrMsgIdFilterFCfgChange(VxrObject *filter, const char *property);
int VxrMsgIdFilterFIsLoggable(VxrObject *filter, VxrEvent *event);
VxrStringList *VxrMsgIdFilterGetStringList(const char *text);
int VxrMsgIdFilterMatchMsgId(VxrStringList *patterns, const char *id);
int VxrPatternMatch(const char *pattern, const char *id);

struct VxrPDLoggerVars {
  char *organization;
  char *product;
  char *component;
  char *client;
  char *server;
  char *serverFormat;
  char *productInstance;
  VxrObject *formatter;  // one reference held
};

void *VxrPDLoggerFAllocVars(void);
void VxrPDLoggerFFreeVars(void *vars);
void VxrPDLoggerFCfgChange(VxrObject *logger, const char *property);
void VxrPDLoggerFLog(VxrObject *logger, VxrEvent *event);
