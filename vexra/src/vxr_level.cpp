// Levels from their text form: a decimal number, or a level name at the start of the text.
#include <cstring>

#include "vexra/src/util/nysstring.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_scan.h"

namespace {

struct LevelName {
  const char *name;
  std::int32_t level;
};

// Tried in this order, each over the name's own length, so a text need only begin with a name.
constexpr LevelName kLevelNames[] = {
    {"FATAL", VXR_LEVEL_FATAL},         {"ERROR", VXR_LEVEL_ERROR},
    {"WARN", VXR_LEVEL_WARN},           {"INFO", VXR_LEVEL_INFO},
    {"DEBUG_MIN", VXR_LEVEL_DEBUG_MIN}, {"MIN", VXR_LEVEL_DEBUG_MIN},
    {"DEBUG_MID", VXR_LEVEL_DEBUG_MID}, {"MID", VXR_LEVEL_DEBUG_MID},
    {"DEBUG_MAX", VXR_LEVEL_DEBUG_MAX}, {"MAX", VXR_LEVEL_DEBUG_MAX},
    {"ALL", VXR_LEVEL_ALL},             {"OFF", VXR_LEVEL_OFF},
};

constexpr std::int32_t kLevelMarkers[] = {
    VXR_LEVEL_DEBUG_MAX, VXR_LEVEL_DEBUG_MID, VXR_LEVEL_DEBUG_MIN, VXR_LEVEL_INFO,  VXR_LEVEL_WARN,
    VXR_LEVEL_ERROR,     VXR_LEVEL_FATAL,     VXR_LEVEL_OFF,       VXR_LEVEL_UNSET,
};

}  // namespace

std::int32_t VxrGetLevelFromString(const char *text) {
  if (text == nullptr) return VXR_LEVEL_UNSET;
  std::int64_t number = 0;
  switch (vxrScanDecimal(text, INT32_MIN, INT32_MAX, &number)) {
    case VXR_SCAN_NUMBER: return static_cast<std::int32_t>(number);
    case VXR_SCAN_EMPTY: return 0;
    default: break;
  }
  for (const LevelName &entry : kLevelNames)
    if (NysStringNICmp(text, entry.name, std::strlen(entry.name)) == 0) return entry.level;
  return VXR_LEVEL_UNSET;
}

int vxrIsLevelMarker(std::int32_t marker) {
  for (std::int32_t level : kLevelMarkers)
    if (marker == level) return 1;
  return 0;
}
