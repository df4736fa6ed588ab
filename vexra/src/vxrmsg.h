// The logging library's message table "vxrmsg" (set 1): entry 0 is the catalogue name, entry n
// the default text of message n.
#pragma once

#include <cstdint>

#include "vexra/src/vxr_limits.h"

extern const char *const *const vxrmsg;  // VXR_MSG_TABLE_SIZE entries

// Numbers of the messages the library emits.
enum VxrMsgNumber : std::int32_t {
  VXRMSG_PLATFORM_ERROR = 0,
  VXRMSG_NO_LISTENERS = 1,
  VXRMSG_CATALOG_NOT_OPENED = 2,
  VXRMSG_CATALOG_MSG_MISSING = 3,
  VXRMSG_NYS_ERROR = 10,
  VXRMSG_OUT_OF_MEMORY = 20,
  VXRMSG_VALUE_REQUIRED = 30,
  VXRMSG_VALUE_TOO_LONG = 31,
  VXRMSG_BAD_FILE_PATH = 32,
  VXRMSG_NULL_PARAMETER = 33,
  VXRMSG_NEGATIVE_PARAMETER = 34,
  VXRMSG_NO_HOST_NAME = 35,
  VXRMSG_CODESET_NOT_LOADED = 36,
  VXRMSG_NO_DIRECTORY_LIST = 40,
  VXRMSG_TOOLKIT_INIT_FAILED = 50,
  VXRMSG_PROPS_NOT_READ = 51,
  VXRMSG_PROPS_BAD_ESCAPE = 52,
  VXRMSG_OBJECT_CORRUPT = 60,
  VXRMSG_CLASS_MISMATCH = 61,
  VXRMSG_CLASS_UNDEFINED = 62,
  VXRMSG_CLASS_MISSING = 63,
  VXRMSG_LIST_NOT_ENDED = 70,
  VXRMSG_MARKERS_MISSING = 71,
  VXRMSG_ROLLOVER_READ = 72,
  VXRMSG_ROLLOVER_WRITE = 73,
  VXRMSG_BAD_PERMISSION_MASK = 74,
  VXRMSG_CHMOD_FAILED = 75,
  VXRMSG_BAD_FILTER_MODE = 76,
  VXRMSG_DESC_BASIC_LOGGER = 100,
  VXRMSG_DESC_PD_LOGGER = 101,
  VXRMSG_DESC_LEVEL_FILTER = 110,
  VXRMSG_DESC_CONSOLE_HANDLER = 120,
  VXRMSG_DESC_FILE_HANDLER = 121,
  VXRMSG_DESC_BASIC_FORMATTER = 130,
  VXRMSG_DESC_XML_FORMATTER = 131,
};

// The catalogue name and the default text of a number ("" for an unused number or one out of
// range).
constexpr const char *VXRMSG_CATALOG = "vxrmsg";
// Logged with the number 0 (no catalogue entry): a listener refused because it would lead back to
// the object.
constexpr const char *VXRMSG_TEXT_LISTENER_CYCLE =
    "Object '%1$s' cannot listen to object '%2$s', because its listeners lead back to it.";
const char *vxrMsgText(std::int32_t number);
