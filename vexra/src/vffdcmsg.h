// The failure-capture extension's message table "vffdcmsg" (set 1): entry 0 is the catalogue
// name, entry n the default text of message n; and the writer of these messages.
#pragma once

#include <cstdint>

#include "vexra/src/vxr_types.h"

constexpr int VFFDC_MSG_TABLE_SIZE = 141;
constexpr int VFFDC_MSG_SET = 1;
constexpr const char *VFFDCMSG_CATALOG = "vffdcmsg";

extern const char *const *const vffdcmsg;  // VFFDC_MSG_TABLE_SIZE entries

enum VffdcMsgNumber : std::int32_t {
  VFFDCMSG_OUT_OF_MEMORY = 10,
  VFFDCMSG_NO_TRIGGER_FILTER = 11,
  VFFDCMSG_NO_BASE_DIR = 12,
  VFFDCMSG_CLEANUP_INCOMPLETE = 14,
  VFFDCMSG_CLEANUP_STARTED = 15,
  VFFDCMSG_SPACE_WARNING = 60,
  VFFDCMSG_QUOTA_SUSPENDED = 61,
  VFFDCMSG_FILE_NOT_FOUND = 62,
  VFFDCMSG_FILE_NOT_COPIED = 63,
  VFFDCMSG_ZIP_NOT_CREATED = 64,
  VFFDCMSG_ZIP_COMMAND_BAD = 65,
  VFFDCMSG_DESC_TRIGGER_HANDLER = 120,
  VFFDCMSG_DESC_FILECOPY_HANDLER = 140,
};

// The default text of a number ("" for an unused number or one out of range).
const char *vffdcMsgText(std::int32_t number);

// Writes message key of the table to the library's error logger when it passes the level test;
// marker/value pairs ended by 0 follow. The default text is the table's.
void vffdcIntlLogVA(std::int32_t level, std::int32_t key, const char *defaultText, ...);
// Logs message 10 when the pointer is NULL; answers the pointer.
void *vxrFFDCCheckPtr(void *pointer);
// The library's error logger of the toolkit that is open now (NULL while closed); never kept
// across a close, since the next opening makes a new one.
VxrObject *vxrFFDCLogger(void);
