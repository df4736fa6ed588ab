// Log events, levels, typed parameters and properties, the name tokenizer, and the entry points
// that turn a logging call into an event for the logger's class.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_types.h"

struct CxStringBuff;

// Events (a NULL event is tolerated: getters answer the value in brackets, setters do nothing).
VxrEvent *VxrVaAllocEvent(std::int32_t level, const char *catalog, std::int32_t set,
                          std::int32_t number, const char *defaultText, va_list args);
void VxrFreeEvent(VxrEvent *event);
// The event of one logging call, on the caller's stack: the call's texts and string parameters
// are borrowed (they outlive the event), its first parameters kept here. vxrInitCallEvent fills
// it as VxrVaAllocEvent would; vxrEndCallEvent frees what it came to own on the way.
struct VxrCallEvent {
  VxrEvent event;
  VxrI18Msg msg;
  VxrParm parms[VXR_CALL_INLINE_PARMS];
};
void vxrInitCallEvent(VxrCallEvent *call, std::int32_t level, const char *catalog, std::int32_t set,
                      std::int32_t number, const char *defaultText, va_list args);
void vxrEndCallEvent(VxrCallEvent *call);
std::int64_t VxrGetEventTime(const VxrEvent *event);    // (0)
std::int32_t VxrGetEventLevel(const VxrEvent *event);   // (-9999)
char *VxrBindEventMsg(VxrEvent *event, VxrFBind bind);
// Appends the text VxrBindEventMsg gives (the library's own binding without a string of its own).
void vxrBindEventMsgInto(VxrEvent *event, VxrFBind bind, CxStringBuff *out);
char *VxrGetEventMessageId(const VxrEvent *event);
VxrEvent *VxrSetEventMessageId(VxrEvent *event, const char *id);
const char *vxrGetEventLocale(const VxrEvent *event);
void vxrSetEventLocale(VxrEvent *event, const char *locale);
void VxrSetEventIsMessage(VxrEvent *event, unsigned char flag);
unsigned char VxrGetEventIsMessage(const VxrEvent *event);
VxrStringToStringMap *vxrFetchEventPropMap(VxrEvent *event);
// The property keys of a trace call's source place.
extern const char vxrSrcFileKey[];
extern const char vxrSrcLineKey[];
extern const char vxrSrcFunctionKey[];
// Gives the event the properties of a trace call's source place (file and line when file is not
// NULL, function when it is not NULL); the texts are borrowed and must outlive the event.
void vxrSetEventSourcePlace(VxrEvent *event, const char *file, std::int32_t line,
                            const char *function);
char *VxrGetEventProp(const VxrEvent *event, const char *key, unsigned char *found);
// The event's own text of a property without a copy (NULL when absent), valid while the property
// stays as it is: for formatters, which only read it.
const char *vxrPeekEventPropStored(const VxrEvent *event, const char *key);
// Most records have no property map and ask for keys that no source place answers: those are
// answered here, without a call.
inline const char *vxrPeekEventProp(const VxrEvent *event, const char *key) {
  if (event != nullptr && event->props == nullptr && key != nullptr &&
      (event->srcPending == 0 || key[0] != 'v'))
    return nullptr;
  return vxrPeekEventPropStored(event, key);
}
unsigned char VxrGetEventPropBool(const VxrEvent *event, const char *key, unsigned char *found);
std::int32_t VxrGetEventPropInt(const VxrEvent *event, const char *key, unsigned char *found);
std::int64_t VxrGetEventPropLong(const VxrEvent *event, const char *key, unsigned char *found);
float VxrGetEventPropFloat(const VxrEvent *event, const char *key, unsigned char *found);
double VxrGetEventPropDouble(const VxrEvent *event, const char *key, unsigned char *found);
void VxrSetEventProp(VxrEvent *event, const char *key, const char *text);
void VxrSetEventPropBool(VxrEvent *event, const char *key, unsigned char value);
void VxrSetEventPropInt(VxrEvent *event, const char *key, std::int32_t value);
void VxrSetEventPropLong(VxrEvent *event, const char *key, std::int32_t value);
void VxrSetEventPropFloat(VxrEvent *event, const char *key, float value);
void VxrSetEventPropDouble(VxrEvent *event, const char *key, double value);

// Text converters of the typed property layer; found (may be NULL) receives the verdict.
unsigned char vxrPropStrToBool(const char *text, unsigned char *found);
char vxrPropStrToChar(const char *text, unsigned char *found);
std::int32_t vxrPropStrToInt32(const char *text, unsigned char *found);
std::int64_t vxrPropStrToInt64(const char *text, unsigned char *found);
float vxrPropStrToFloat32(const char *text, unsigned char *found);
double vxrPropStrToFloat64(const char *text, unsigned char *found);

// Typed properties over a string-to-string map (a NULL map finds nothing and stores nothing).
char *VxrGetMapProp(VxrStringToStringMap *map, const char *key, unsigned char *found);
unsigned char VxrGetMapPropBool(VxrStringToStringMap *map, const char *key, unsigned char *found);
char VxrGetMapPropChar(VxrStringToStringMap *map, const char *key, unsigned char *found);
std::int32_t VxrGetMapPropInt(VxrStringToStringMap *map, const char *key, unsigned char *found);
std::int64_t VxrGetMapPropLong(VxrStringToStringMap *map, const char *key, unsigned char *found);
float VxrGetMapPropFloat(VxrStringToStringMap *map, const char *key, unsigned char *found);
double VxrGetMapPropDouble(VxrStringToStringMap *map, const char *key, unsigned char *found);
int VxrSetMapProp(VxrStringToStringMap *map, const char *key, const char *text);
int VxrSetMapPropBool(VxrStringToStringMap *map, const char *key, unsigned char value);
int VxrSetMapPropChar(VxrStringToStringMap *map, const char *key, char value);
int VxrSetMapPropInt(VxrStringToStringMap *map, const char *key, std::int32_t value);
int VxrSetMapPropLong(VxrStringToStringMap *map, const char *key, std::int32_t value);
int VxrSetMapPropFloat(VxrStringToStringMap *map, const char *key, float value);
int VxrSetMapPropDouble(VxrStringToStringMap *map, const char *key, double value);
// The text form of a typed value as the setters store it (new string, or NULL).
char *vxrPropTextOfParm(const VxrParm *parm);

// Parameters.
VxrParm *VxrCopyParm(const VxrParm *parm);
void VxrFreeParm(VxrParm *parm);
int VxrCmpParms(const VxrParm *a, const VxrParm *b);

// Level of a text: a decimal number, a level name at the start of the text, else -9999.
std::int32_t VxrGetLevelFromString(const char *text);
// 1 for the values a marker may use to set a level.
int vxrIsLevelMarker(std::int32_t marker);

// Name tokenizer; the texts are borrowed.
struct VxrStrTok {
  const char *pos;
  const char *delimiters;
};
VxrStrTok VxrStrTokIterator(const char *text, const char *delimiters);
bool VxrStrTokIterHasNext(VxrStrTok iterator);
char *VxrStrTokIterGet(VxrStrTok iterator);
VxrStrTok VxrStrTokIterNext(VxrStrTok iterator);

// Entry points (API lock held).
VxrFLog vxrIntlLoggerGetFLog(VxrObject *logger);
VxrFLog VxrLoggerGetFLog(VxrObject *logger);
void vxrLogMessageEntry(VxrObject *logger, std::int32_t level, const char *catalog,
                        std::int32_t set, std::int32_t number, const char *defaultText,
                        va_list args);
void vxrLogDebugEntry(VxrObject *logger, std::int32_t level, const char *file,
                      const char *function, std::int32_t line, const char *format, va_list args);
// The library's own messages through the error logger: level, number, default text, markers, 0.
void vxrIntlLogVA(std::int32_t level, std::int32_t number, const char *defaultText, ...);
// The same for the messages of another catalogue of the library (extensions have their own).
void vxrIntlLogCatalogVA(std::int32_t level, const char *catalog, std::int32_t set,
                         std::int32_t number, const char *defaultText, va_list args);
void VxrBasicLoggerFCfgChange(VxrObject *logger, const char *property);

// Utilities.
char *VxrStrACat(int count, const char *const *texts, const char *separator);
void VxrReportPlatformErr(char kind, std::int32_t code);
