// Records and codes shared by every part of the logging toolkit: levels, markers, messages,
// events, classes, objects and configuration nodes.
#pragma once

#include <atomic>
#include <cstdint>

#include "vexra/src/util/vxr_object_containers.h"
#include "vexra/src/util/vxr_string_containers.h"

// Levels; higher is more severe. VXR_LEVEL_UNSET passes every level test.
enum VxrLevel : std::int32_t {
  VXR_LEVEL_ALL = 0,
  VXR_LEVEL_DEBUG_MAX = 1000,
  VXR_LEVEL_DEBUG_MID = 2000,
  VXR_LEVEL_DEBUG_MIN = 3000,
  VXR_LEVEL_INFO = 4000,
  VXR_LEVEL_WARN = 5000,
  VXR_LEVEL_ERROR = 6000,
  VXR_LEVEL_FATAL = 7000,
  VXR_LEVEL_OFF = 9999,
  VXR_LEVEL_UNSET = -9999,
};

// Markers of the typed variable part of a logging call; 0 ends the list.
enum VxrParmType : std::int32_t {
  VXR_PARM_END = 0,
  VXR_PARM_KEY = 201,
  VXR_PARM_BOOL = 501,
  VXR_PARM_INT = 502,
  VXR_PARM_LONG = 503,
  VXR_PARM_FLOAT = 504,
  VXR_PARM_DOUBLE = 505,
  VXR_PARM_CHAR = 506,
  VXR_PARM_STRING = 507,
};

// Kinds of classes and objects.
enum VxrObjKind : std::int32_t {
  VXR_KIND_LOGGER = 101,
  VXR_KIND_FILTER = 102,
  VXR_KIND_HANDLER = 103,
  VXR_KIND_FORMATTER = 104,
};

// One typed message parameter.
struct VxrParm {
  std::uint32_t type;  // VxrParmType, 501..507
  union {
    unsigned char b;  // bool and char
    std::int32_t i;   // int and long
    float f;
    double d;
    char *s;  // owned text
  } value;
};

// A catalogue message with its default text and typed parameters.
struct VxrI18Msg {
  char *catalog;      // NULL: the default text is the format
  std::int32_t set;
  std::int32_t number;
  char *defaultText;
  VxrParmList *parms;  // created with the first parameter
  const char *locale;  // borrowed; NULL: the environment's
  // The message of a logging call borrows its texts from the call and keeps its parameters in
  // the call's storage (their strings borrowed too); the list is made from them only when
  // something asks for it (vxrGetI18MsgParmList), so that a record is bound without a copy.
  unsigned char borrowedCatalog = 0;
  unsigned char borrowedText = 0;
  std::int32_t inlineCount = 0;  // parameters in inlineParms; never beside a list
  VxrParm *inlineParms = nullptr;
};

// One log record, alive for one logging call.
struct VxrEvent {
  unsigned char isMessage;
  std::int64_t time;  // milliseconds since 1970
  std::int32_t level;
  VxrI18Msg *msg;
  char *msgId;                  // cached message id, or NULL
  const char *locale;           // borrowed
  VxrStringToStringMap *props;  // created on first use
  // The source place of a trace call, borrowed from the call: its three properties join props
  // only when the map is first needed, since most records are formatted by peeking at them.
  unsigned char srcPending;
  const char *srcFile;      // NULL: no file nor line
  const char *srcFunction;  // NULL: no function
  char srcLine[12];         // the line's decimal text
};

struct VxrObject;

// Class operations.
typedef void *(*VxrFAllocVars)(void);
typedef void (*VxrFFreeVars)(void *vars);
typedef void (*VxrFCfgChange)(VxrObject *object, const char *property);
typedef void (*VxrFLog)(VxrObject *object, VxrEvent *event);
typedef void (*VxrFProcess)(VxrObject *object, VxrEvent *event);
typedef int (*VxrFIsLoggable)(VxrObject *filter, VxrEvent *event);
typedef void (*VxrFOpen)(VxrObject *handler);
typedef void (*VxrFClose)(VxrObject *handler);
typedef char *(*VxrFFormat)(VxrObject *formatter, VxrEvent *event);
typedef char *(*VxrFGetHeader)(VxrObject *formatter);
typedef char *(*VxrFGetTrailer)(VxrObject *formatter);
typedef char *(*VxrFBind)(VxrI18Msg *message);

// A registered class. Each kind uses its own slots: logger FLog; filter FProcess, FIsLoggable,
// FLog; handler FProcess, FOpen, FClose; formatter FFormat, FGetHeader, FGetTrailer, bind.
struct VxrObjClass {
  std::int32_t kind;
  char *name;
  VxrI18Msg *description;
  VxrFLog FLog;
  VxrFProcess FProcess;
  VxrFIsLoggable FIsLoggable;
  VxrFOpen FOpen;
  VxrFClose FClose;
  VxrFFormat FFormat;
  VxrFGetHeader FGetHeader;
  VxrFGetTrailer FGetTrailer;
  VxrFBind bind;
  VxrFAllocVars FAllocVars;
  VxrFFreeVars FFreeVars;
  VxrFCfgChange FCfgChange;
};

// A named, reference-counted logging object. The enabled flag and the level are read without the
// API lock (VxrIsLoggable), so they are atomics; everything else changes under the lock.
struct VxrObject {
  VxrObjClass *cls;
  std::int32_t refCount;
  char *name;
  std::atomic<unsigned char> enabled;
  std::atomic<std::int32_t> level;  // loggers and filters
  VxrListenerGroup *listeners;      // loggers, filters and handlers
  VxrObject *formatter;             // handlers: one reference held
  char *separator;                  // formatters
  char *dateTimeFormat;             // formatters
  char *locale;                     // formatters: from lqs_loc_new
  VxrStringToStringMap *props;
  void *vars;                 // class variables
  unsigned char registered;   // 1 while the instance registry holds it
};

// A configuration node of a dotted object name.
struct VxrObjCfg {
  std::int32_t refCount;
  char *name;
  char *parentName;  // recorded parent, or NULL
  VxrStringGroup *children;
  VxrStringToStringMap *props;
  unsigned char fromFile;
};
