// Log events: building one from the typed marker list of a logging call, and its accessors.
#include <cstring>

#include "vexra/src/util/cxprocess.h"
#include "vexra/src/util/cxstringbuff.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_i18msg.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxrmsg.h"

namespace {

// Reads the value of a type marker into a parameter.
VxrParm readValue(std::int32_t marker, va_list &args) {
  // Starts as zeros, so a marker without a case below gives a zero value and consumes nothing from
  // the list.
  VxrParm parm{};
  parm.type = static_cast<std::uint32_t>(marker);
  switch (marker) {
    case VXR_PARM_BOOL:
    // Variable arguments are promoted: small integers arrive as int and a float as double, so they
    // must be read as those types and narrowed afterwards.
    case VXR_PARM_CHAR: parm.value.b = static_cast<unsigned char>(va_arg(args, int)); break;
    case VXR_PARM_INT: parm.value.i = va_arg(args, int); break;
    // Read at its full width to keep the list in step, then kept in 32 bits: where long has 64
    // bits, 4294967297 is stored as 1.
    case VXR_PARM_LONG: parm.value.i = static_cast<std::int32_t>(va_arg(args, long)); break;
    case VXR_PARM_FLOAT: parm.value.f = static_cast<float>(va_arg(args, double)); break;
    case VXR_PARM_DOUBLE: parm.value.d = va_arg(args, double); break;
    case VXR_PARM_STRING: parm.value.s = va_arg(args, char *); break;
    default: break;
  }
  return parm;
}

// Relies on the type markers forming one unbroken range. A value inside it that readValue has no
// case for would leave its argument unread and put the rest of the list out of step.
bool isTypeMarker(std::int32_t marker) {
  return marker >= VXR_PARM_BOOL && marker <= VXR_PARM_STRING;
}

void storeProperty(VxrEvent *event, const char *key, const VxrParm &parm) {
  VxrStringToStringMap *map = vxrFetchEventPropMap(event);
  switch (parm.type) {
    case VXR_PARM_BOOL: VxrSetMapPropBool(map, key, parm.value.b); break;
    case VXR_PARM_STRING: VxrSetMapProp(map, key, parm.value.s); break;
    case VXR_PARM_CHAR: VxrSetMapPropChar(map, key, static_cast<char>(parm.value.b)); break;
    case VXR_PARM_INT: VxrSetMapPropInt(map, key, parm.value.i); break;
    case VXR_PARM_LONG: VxrSetMapPropLong(map, key, parm.value.i); break;
    case VXR_PARM_FLOAT: VxrSetMapPropFloat(map, key, parm.value.f); break;
    case VXR_PARM_DOUBLE: VxrSetMapPropDouble(map, key, parm.value.d); break;
    default: break;
  }
}

// A message parameter of the call: into the call's storage while it has room (store, room), else
// into the message's list.
void addMessageParm(VxrEvent *event, const VxrParm &parm, VxrParm *store, int room) {
  VxrI18Msg *msg = event->msg;
  // Once the message has a list, later parameters go there too, so the order stays storage first,
  // then list. With a room of 2, parameters 1 and 2 land in the storage and 3 onwards in the list.
  // VxrVaAllocEvent gives no storage, so all of its parameters use the list.
  if (store != nullptr && msg->parms == nullptr && msg->inlineCount < room) {
    if (msg->inlineCount == 0) msg->inlineParms = store;
    store[msg->inlineCount++] = parm;
    return;
  }
  vxrIntlAddI18MsgParm(msg, &parm);
}

// Reads the marker list into the event: at most 63 items, the next marker must be 0.
void readMarkers(VxrEvent *event, va_list &args, VxrParm *store = nullptr, int room = 0) {
  for (int items = 1;; ++items) {
    std::int32_t marker = va_arg(args, int);
    // A key with its marker and value counts as one item, and so does a level marker. The round
    // after the last permitted item only reads one more marker, to check that the list ends there.
    if (items > VXR_MAX_MARKER_ITEMS) {
      if (marker != VXR_PARM_END)
        vxrIntlLogVA(VXR_LEVEL_ERROR, VXRMSG_LIST_NOT_ENDED, vxrMsgText(VXRMSG_LIST_NOT_ENDED), 0);
      return;
    }
    if (marker == VXR_PARM_END) return;
    const char *key = nullptr;
    if (marker == VXR_PARM_KEY) {
      vxrFetchEventPropMap(event);
      // If the key itself is null, the value that follows is treated as a message parameter, not
      // as a property.
      key = va_arg(args, const char *);
      marker = va_arg(args, int);
      if (marker == VXR_PARM_END) return;
    }
    // Type markers first: they are most of any list (no level has the value of one).
    if (!isTypeMarker(marker)) {
      // A level in the list replaces the one passed to the call; with several, the last one
      // stands.
      if (vxrIsLevelMarker(marker)) {
        event->level = marker;
        continue;
      }
      // The size of an unknown marker's argument cannot be known, so nothing after it can be read.
      // What was read before it stays in the event.
      vxrIntlLogVA(VXR_LEVEL_ERROR, VXRMSG_MARKERS_MISSING, vxrMsgText(VXRMSG_MARKERS_MISSING), 0);
      return;
    }
    VxrParm parm = readValue(marker, args);
    if (key != nullptr) storeProperty(event, key, parm);
    else addMessageParm(event, parm, store, room);
  }
}

// The decimal text of a number as the typed setters store it, into 12 bytes.
void decimalText(std::int32_t value, char *text) {
  // Twelve bytes are enough for the longest text, "-2147483648", which has 11 characters and the
  // closing zero.
  char digits[12];
  int n = 0;
  // Negative digits by the magnitude in 64 bits, so that INT32_MIN has one too.
  std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
  // Digits come out lowest first and are written back in reverse: 120 is collected as 0, 2, 1.
  // Testing at the end gives the value 0 its single digit.
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *text++ = '-';
  while (n > 0) *text++ = digits[--n];
  *text = '\0';
}

// The event's map with a pending source place put into it, in the order the call gave it.
VxrStringToStringMap *settledProps(const VxrEvent *event) {
  if (event == nullptr) return nullptr;
  if (event->srcPending == 0) return event->props;
  // Events are only ever made by VxrVaAllocEvent, never as const objects.
  VxrEvent *own = const_cast<VxrEvent *>(event);
  // Must be cleared before the map is fetched, because vxrFetchEventPropMap calls this function
  // again and would otherwise recurse without end.
  own->srcPending = 0;
  VxrStringToStringMap *map = vxrFetchEventPropMap(own);
  // The line goes in only together with a file; vxrPeekEventPropStored follows the same rule while
  // the place is pending.
  if (own->srcFile != nullptr) {
    VxrSetMapProp(map, vxrSrcFileKey, own->srcFile);
    VxrSetMapProp(map, vxrSrcLineKey, own->srcLine);
  }
  if (own->srcFunction != nullptr) VxrSetMapProp(map, vxrSrcFunctionKey, own->srcFunction);
  return map;
}

}  // namespace

// The addresses of these three arrays matter as well as their texts: lookups compare the pointer
// first, and the basic formatter recognises the line key by its pointer alone.
const char vxrSrcFileKey[] = "vxr_prop_srcfile";
const char vxrSrcLineKey[] = "vxr_prop_srcline";
const char vxrSrcFunctionKey[] = "vxr_prop_srcfunction";

// Keeps the file and function pointers without copying them, so both texts must stay valid while
// the place is pending. The line is turned into text here, in the event's own buffer.
void vxrSetEventSourcePlace(VxrEvent *event, const char *file, std::int32_t line,
                            const char *function) {
  if (event == nullptr || (file == nullptr && function == nullptr)) return;
  // An earlier place still pending is put into the map before its fields are overwritten.
  settledProps(event);
  event->srcFile = file;
  event->srcFunction = function;
  decimalText(line, event->srcLine);
  // An event whose markers already made a map takes the place at once, after their properties.
  event->srcPending = 1;
  if (event->props != nullptr) settledProps(event);
}

// Makes an event on the heap, to be released with VxrFreeEvent, or answers null when the event or
// its message cannot be allocated.
VxrEvent *VxrVaAllocEvent(std::int32_t level, const char *catalog, std::int32_t set,
                          std::int32_t number, const char *defaultText, va_list args) {
  auto *event = static_cast<VxrEvent *>(NysMemoryCalloc(1, sizeof(VxrEvent)));
  if (event == nullptr) return nullptr;
  event->time = CxSystemGetTimestamp();
  event->msg = vxrIntlAllocI18Msg(catalog, set, number, defaultText);
  if (event->msg == nullptr) {
    NysMemoryFree(event);
    return nullptr;
  }
  event->level = level;
  event->isMessage = catalog != nullptr ? 1 : 0;
  va_list copy;
  // Reading a copy leaves the caller's list at its start. It also gives readMarkers a true va_list
  // to bind its reference to: where the type is an array, as on x86-64 Linux, a parameter has
  // already become a pointer.
  va_copy(copy, args);
  readMarkers(event, copy);
  va_end(copy);
  return event;
}

// The counterpart of VxrVaAllocEvent for an event that lasts one call: the event, message and
// first parameters sit in the caller's VxrCallEvent. It must be paired with vxrEndCallEvent, which
// releases what the markers added.
void vxrInitCallEvent(VxrCallEvent *call, std::int32_t level, const char *catalog, std::int32_t set,
                      std::int32_t number, const char *defaultText, va_list args) {
  *call = VxrCallEvent{};
  VxrI18Msg &msg = call->msg;
  msg.catalog = const_cast<char *>(catalog);
  // The two borrowed flags record that the texts belong to the caller; the casts only fit the
  // fields' type and give no right to change or free them.
  msg.borrowedCatalog = 1;
  msg.defaultText = const_cast<char *>(defaultText);
  msg.borrowedText = 1;
  msg.set = set;
  msg.number = number;
  VxrEvent &event = call->event;
  event.time = CxSystemGetTimestamp();
  // Points into the same structure, so a filled VxrCallEvent must not be copied or moved, and its
  // event must not be passed to VxrFreeEvent.
  event.msg = &msg;
  event.level = level;
  event.isMessage = catalog != nullptr ? 1 : 0;
  va_list copy;
  va_copy(copy, args);
  readMarkers(&event, copy, call->parms, VXR_CALL_INLINE_PARMS);
  va_end(copy);
}

void vxrEndCallEvent(VxrCallEvent *call) {
  vxrIntlClearI18Msg(&call->msg);
  vxrIntlFreeStringToStringMap(call->event.props);
  NysMemoryFree(call->event.msgId);
  // Leaves no pointer to the map, the id or the message behind after they have been released.
  call->event = VxrEvent{};
}

void VxrFreeEvent(VxrEvent *event) {
  if (event == nullptr) return;
  vxrIntlFreeI18Msg(event->msg);
  vxrIntlFreeStringToStringMap(event->props);
  NysMemoryFree(event->msgId);
  NysMemoryFree(event);
}

std::int64_t VxrGetEventTime(const VxrEvent *event) { return event ? event->time : 0; }

std::int32_t VxrGetEventLevel(const VxrEvent *event) {
  return event ? event->level : VXR_LEVEL_UNSET;
}

// A locale set on the event takes the place of the message's own before binding; without one the
// message is left as it is.
char *VxrBindEventMsg(VxrEvent *event, VxrFBind bind) {
  if (event == nullptr || bind == nullptr) return nullptr;
  if (event->locale != nullptr) vxrSetI18MsgLocale(event->msg, event->locale);
  return bind(event->msg);
}

void vxrBindEventMsgInto(VxrEvent *event, VxrFBind bind, CxStringBuff *out) {
  if (event == nullptr || bind == nullptr) return;
  // The library's own bind can append straight to the buffer. Any other function answers a
  // separate text, which is appended and then freed here.
  if (bind != vxrIntlBindI18Msg) {
    char *text = VxrBindEventMsg(event, bind);
    if (text != nullptr) CxStringBuffAppendStr(out, text);
    NysMemoryFree(text);
    return;
  }
  if (event->locale != nullptr) vxrSetI18MsgLocale(event->msg, event->locale);
  vxrIntlBindI18MsgInto(event->msg, out);
}

char *VxrGetEventMessageId(const VxrEvent *event) {
  return event ? NysStringDup(event->msgId) : nullptr;
}

VxrEvent *VxrSetEventMessageId(VxrEvent *event, const char *id) {
  if (event == nullptr) return nullptr;
  // The copy is made before the old id is freed, so a failed copy keeps the old id, and the
  // event's own id text may be passed in.
  char *copy = NysStringDup(id);
  if (id != nullptr && copy == nullptr) return event;
  NysMemoryFree(event->msgId);
  event->msgId = copy;
  return event;
}

const char *vxrGetEventLocale(const VxrEvent *event) { return event ? event->locale : nullptr; }

// Only the pointer is kept, and neither way of ending an event frees it. The text, such as a
// formatter's locale, must outlive its use by the event.
void vxrSetEventLocale(VxrEvent *event, const char *locale) {
  if (event != nullptr) event->locale = locale;
}

void VxrSetEventIsMessage(VxrEvent *event, unsigned char flag) {
  if (event != nullptr) event->isMessage = flag;
}

unsigned char VxrGetEventIsMessage(const VxrEvent *event) { return event ? event->isMessage : 0; }

// Creates the map on first use and also settles a pending source place, so writers find that place
// already in the map.
VxrStringToStringMap *vxrFetchEventPropMap(VxrEvent *event) {
  if (event == nullptr) return nullptr;
  if (event->props == nullptr) event->props = vxrIntlAllocStringToStringMap();
  return settledProps(event);
}

// Reading through this function or the typed getters moves a pending source place into the map,
// although the event is passed as const.
char *VxrGetEventProp(const VxrEvent *event, const char *key, unsigned char *found) {
  return VxrGetMapProp(settledProps(event), key, found);
}
// Answers a pointer to text held by the event or its map, not a copy. It leaves a pending place
// pending, so formatting a record need not create a map for it.
const char *vxrPeekEventPropStored(const VxrEvent *event, const char *key) {
  // A key that does not start as the three source keys do is none of them; the formatters ask
  // with the very texts of vxr_event.h, which need no comparison.
  if (event != nullptr && event->srcPending != 0 && key != nullptr && key[0] == 'v') {
    // Nothing else is in the map under these keys while the place is pending.
    if (key == vxrSrcFileKey || std::strcmp(key, vxrSrcFileKey) == 0) return event->srcFile;
    if (key == vxrSrcLineKey || std::strcmp(key, vxrSrcLineKey) == 0) return event->srcFile ? event->srcLine : nullptr;
    if (key == vxrSrcFunctionKey || std::strcmp(key, vxrSrcFunctionKey) == 0) return event->srcFunction;
  }
  return vxrIntlStringToStringMapPeek(event ? event->props : nullptr, key);
}
unsigned char VxrGetEventPropBool(const VxrEvent *event, const char *key, unsigned char *found) {
  return VxrGetMapPropBool(settledProps(event), key, found);
}
// The source line is stored as decimal text like any typed number, so after settling it can be
// read through this getter too.
std::int32_t VxrGetEventPropInt(const VxrEvent *event, const char *key, unsigned char *found) {
  return VxrGetMapPropInt(settledProps(event), key, found);
}
std::int64_t VxrGetEventPropLong(const VxrEvent *event, const char *key, unsigned char *found) {
  return VxrGetMapPropLong(settledProps(event), key, found);
}
float VxrGetEventPropFloat(const VxrEvent *event, const char *key, unsigned char *found) {
  return VxrGetMapPropFloat(settledProps(event), key, found);
}
double VxrGetEventPropDouble(const VxrEvent *event, const char *key, unsigned char *found) {
  return VxrGetMapPropDouble(settledProps(event), key, found);
}

// The setters fetch the map through vxrFetchEventPropMap, so a pending place goes in first. A
// value set here under one of the source keys then replaces it instead of being overwritten later.
void VxrSetEventProp(VxrEvent *event, const char *key, const char *text) {
  VxrSetMapProp(vxrFetchEventPropMap(event), key, text);
}
void VxrSetEventPropBool(VxrEvent *event, const char *key, unsigned char value) {
  VxrSetMapPropBool(vxrFetchEventPropMap(event), key, value);
}
void VxrSetEventPropInt(VxrEvent *event, const char *key, std::int32_t value) {
  VxrSetMapPropInt(vxrFetchEventPropMap(event), key, value);
}
// Takes 32 bits, the same width to which a long from the marker list is cut, although the getter
// answers 64.
void VxrSetEventPropLong(VxrEvent *event, const char *key, std::int32_t value) {
  VxrSetMapPropLong(vxrFetchEventPropMap(event), key, value);
}
void VxrSetEventPropFloat(VxrEvent *event, const char *key, float value) {
  VxrSetMapPropFloat(vxrFetchEventPropMap(event), key, value);
}
void VxrSetEventPropDouble(VxrEvent *event, const char *key, double value) {
  VxrSetMapPropDouble(vxrFetchEventPropMap(event), key, value);
}
