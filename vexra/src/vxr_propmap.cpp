// The typed property layer over string-to-string maps that events, objects and configuration
// nodes share: text converters and typed getters and setters.
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_i18msg.h"
#include "vexra/src/vxr_internal.h"
#include "vexra/src/vxr_scan.h"

namespace {

// Stores typed values as plain text and converts them back on reading, so the map itself knows no
// types. A setter renders its value, puts the text and frees its rendering; a getter fetches the
// text, runs the converter for the wanted type and frees the text. Because the type is not
// recorded, a value may be read as another type than it was written. The optional found flag tells
// a stored 0 or false from a missing or unreadable one.
void setFound(unsigned char *found, bool value) {
  if (found != nullptr) *found = value ? 1 : 0;
}

// Reads the map's text and converts it; NULL text converts to "not found".
template <class R>
R getConverted(VxrStringToStringMap *map, const char *key, unsigned char *found,
               R (*convert)(const char *, unsigned char *)) {
  // The fetched text belongs to this call, so R must be a plain value that does not point into it.
  char *text = vxrIntlStringToStringMapGet(map, key);
  R value = convert(text, found);
  NysMemoryFree(text);
  return value;
}

int setParm(VxrStringToStringMap *map, const char *key, const VxrParm &parm) {
  if (map == nullptr || key == nullptr) return 0;
  char *text = vxrPropTextOfParm(&parm);
  if (text == nullptr) return 0;
  int stored = vxrIntlStringToStringMapPut(map, key, text);
  // Frees our rendering whether or not the put succeeded, which relies on the map keeping no
  // pointer to it.
  NysMemoryFree(text);
  return stored;
}

}  // namespace

unsigned char vxrPropStrToBool(const char *text, unsigned char *found) {
  // Case does not matter, but the whole word must match: "TRUE" gives 1, while "yes" and "1" give
  // 0 with found cleared.
  bool isTrue = text != nullptr && NysStringICmp(text, "true") == 0;
  bool isFalse = text != nullptr && NysStringICmp(text, "false") == 0;
  setFound(found, isTrue || isFalse);
  return isTrue ? 1 : 0;
}

char vxrPropStrToChar(const char *text, unsigned char *found) {
  setFound(found, text != nullptr);
  // An empty text counts as found and gives the NUL character, which matches how vxrPropTextOfParm
  // writes one.
  return text != nullptr ? text[0] : '\0';
}

std::int32_t vxrPropStrToInt32(const char *text, unsigned char *found) {
  std::int64_t value = 0;
  // Found means that a number could be read, not that it fitted: "3000000000" gives 2147483647 and
  // "12abc" gives 12, both found. "abc" and a blank text give 0, not found.
  bool ok = text != nullptr && vxrScanDecimal(text, INT32_MIN, INT32_MAX, &value) == VXR_SCAN_NUMBER;
  setFound(found, ok);
  return ok ? static_cast<std::int32_t>(value) : 0;
}

std::int64_t vxrPropStrToInt64(const char *text, unsigned char *found) {
  std::int64_t value = 0;
  bool ok = text != nullptr && vxrScanDecimal(text, INT64_MIN, INT64_MAX, &value) == VXR_SCAN_NUMBER;
  setFound(found, ok);
  return ok ? value : 0;
}

float vxrPropStrToFloat32(const char *text, unsigned char *found) {
  float value = 0.0f;
  // Trailing characters are ignored here as well, so "1.5x" reads as 1.5.
  bool ok = text != nullptr && vxrScanFloat(text, &value) == VXR_SCAN_NUMBER;
  setFound(found, ok);
  return ok ? value : 0.0f;
}

double vxrPropStrToFloat64(const char *text, unsigned char *found) {
  double value = 0.0;
  bool ok = text != nullptr && vxrScanDouble(text, &value) == VXR_SCAN_NUMBER;
  setFound(found, ok);
  return ok ? value : 0.0;
}

// Returns a new text that the caller must free, as setParm does. Booleans and strings are handled
// here; the other types go through the general renderer.
char *vxrPropTextOfParm(const VxrParm *parm) {
  if (parm == nullptr) return nullptr;
  // Only the value 1 becomes "true"; 2 would be written as "false".
  if (parm->type == VXR_PARM_BOOL) return NysStringDup(parm->value.b == 1 ? "true" : "false");
  if (parm->type == VXR_PARM_STRING) return NysStringDup(parm->value.s);
  char *text = vxrParmToUTF8Str(nullptr, parm);
  // A NUL character renders as nothing; the empty text is still a value.
  return text != nullptr ? text : NysStringDup("");
}

char *VxrGetMapProp(VxrStringToStringMap *map, const char *key, unsigned char *found) {
  // Unlike the typed getters, this hands the text itself to the caller, who then has to free it.
  char *text = vxrIntlStringToStringMapGet(map, key);
  setFound(found, text != nullptr);
  return text;
}

unsigned char VxrGetMapPropBool(VxrStringToStringMap *map, const char *key, unsigned char *found) {
  return getConverted(map, key, found, vxrPropStrToBool);
}
char VxrGetMapPropChar(VxrStringToStringMap *map, const char *key, unsigned char *found) {
  return getConverted(map, key, found, vxrPropStrToChar);
}
std::int32_t VxrGetMapPropInt(VxrStringToStringMap *map, const char *key, unsigned char *found) {
  return getConverted(map, key, found, vxrPropStrToInt32);
}
std::int64_t VxrGetMapPropLong(VxrStringToStringMap *map, const char *key, unsigned char *found) {
  return getConverted(map, key, found, vxrPropStrToInt64);
}
float VxrGetMapPropFloat(VxrStringToStringMap *map, const char *key, unsigned char *found) {
  return getConverted(map, key, found, vxrPropStrToFloat32);
}
double VxrGetMapPropDouble(VxrStringToStringMap *map, const char *key, unsigned char *found) {
  return getConverted(map, key, found, vxrPropStrToFloat64);
}

int VxrSetMapProp(VxrStringToStringMap *map, const char *key, const char *text) {
  // An empty text is a valid value; only NULL is refused.
  if (map == nullptr || key == nullptr || text == nullptr) return 0;
  return vxrIntlStringToStringMapPut(map, key, text);
}

int VxrSetMapPropBool(VxrStringToStringMap *map, const char *key, unsigned char value) {
  return VxrSetMapProp(map, key, value == 1 ? "true" : "false");
}
int VxrSetMapPropChar(VxrStringToStringMap *map, const char *key, char value) {
  // The cast turns a negative char into its byte value, so -23 is passed as 233.
  return setParm(map, key, vxrByteParm(VXR_PARM_CHAR, static_cast<unsigned char>(value)));
}
int VxrSetMapPropInt(VxrStringToStringMap *map, const char *key, std::int32_t value) {
  return setParm(map, key, vxrIntParm(VXR_PARM_INT, value));
}
int VxrSetMapPropLong(VxrStringToStringMap *map, const char *key, std::int32_t value) {
  return setParm(map, key, vxrIntParm(VXR_PARM_LONG, value));
}
int VxrSetMapPropFloat(VxrStringToStringMap *map, const char *key, float value) {
  return setParm(map, key, vxrFloatParm(value));
}
int VxrSetMapPropDouble(VxrStringToStringMap *map, const char *key, double value) {
  return setParm(map, key, vxrDoubleParm(value));
}
