// Configuration nodes of dotted object names, the log manager's registry of them, and the public
// logging calls with the basic dispatch to listeners.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "vexra/src/vxr_types.h"

// Configuration nodes.
VxrObjCfg *VxrAllocObjCfg(const char *name);
// A node made here is not yet known to the log manager; vxrIntlLogMgrAddCfg registers it, and
// vxrIntlLogMgrGetCfg does both steps for an unknown name.
VxrObjCfg *vxrIntlAllocObjCfg(const char *name);
VxrObjCfg *VxrAcquireObjCfg(VxrObjCfg *node);
VxrObjCfg *vxrIntlAcquireObjCfg(VxrObjCfg *node);
void VxrReleaseObjCfg(VxrObjCfg *node);
// Gives back one reference, whether it came from allocation, from vxrIntlAcquireObjCfg or from a
// log manager lookup.
void vxrIntlReleaseObjCfg(VxrObjCfg *node);
char *VxrObjCfgGetName(VxrObjCfg *node);
unsigned char VxrObjCfgIsFromFile(VxrObjCfg *node);
void VxrObjCfgSetFromFile(VxrObjCfg *node, unsigned char flag);
VxrObjCfg *VxrObjCfgGetParent(VxrObjCfg *node);
VxrObjCfg *vxrIntlObjCfgGetParent(VxrObjCfg *node);
void VxrObjCfgSetParent(VxrObjCfg *node, VxrObjCfg *parent);
// Also called by the log manager when it derives a parent from the dotted name, so a node can gain
// a recorded parent without the application setting one.
void vxrIntlObjCfgSetParent(VxrObjCfg *node, VxrObjCfg *parent);
void VxrObjCfgAddChild(VxrObjCfg *parent, VxrObjCfg *child);
void vxrIntlObjCfgAddChild(VxrObjCfg *parent, VxrObjCfg *child);
void VxrObjCfgRemChild(VxrObjCfg *parent, VxrObjCfg *child);
void vxrIntlObjCfgRemChild(VxrObjCfg *parent, VxrObjCfg *child);
VxrStringGroupIter VxrObjCfgChildrenNames(VxrObjCfg *node);
char *VxrGetInheritedObjCfgProp(VxrObjCfg *node, const char *property, unsigned char *found);
char *vxrIntlGetInheritedObjCfgProp(VxrObjCfg *node, const char *property, unsigned char *found);
char *VxrGetObjCfgProp(VxrObjCfg *node, const char *property, unsigned char *found);
unsigned char VxrGetObjCfgPropBool(VxrObjCfg *node, const char *property, unsigned char *found);
std::int32_t VxrGetObjCfgPropInt(VxrObjCfg *node, const char *property, unsigned char *found);
std::int64_t VxrGetObjCfgPropLong(VxrObjCfg *node, const char *property, unsigned char *found);
float VxrGetObjCfgPropFloat(VxrObjCfg *node, const char *property, unsigned char *found);
double VxrGetObjCfgPropDouble(VxrObjCfg *node, const char *property, unsigned char *found);
void VxrSetObjCfgProp(VxrObjCfg *node, const char *property, const char *text);
void vxrIntlSetObjCfgProp(VxrObjCfg *node, const char *property, const char *text);
void VxrSetObjCfgPropBool(VxrObjCfg *node, const char *property, unsigned char value);
void VxrSetObjCfgPropInt(VxrObjCfg *node, const char *property, std::int32_t value);
void VxrSetObjCfgPropLong(VxrObjCfg *node, const char *property, std::int32_t value);
void VxrSetObjCfgPropFloat(VxrObjCfg *node, const char *property, float value);
void VxrSetObjCfgPropDouble(VxrObjCfg *node, const char *property, double value);
// Gives the node's own map, not a copy: the properties reader stores values in the node by writing
// to it.
VxrStringToStringMap *vxrFetchObjCfgPropMap(VxrObjCfg *node);
VxrStringToStringMapIter VxrObjCfgProperties(VxrObjCfg *node);

// Log manager.
VxrObjCfg *VxrLogMgrGetCfg(const char *name);
// The log manager's vxrIntl forms take no lock themselves and are meant for code that already
// holds it; the Vxr forms wrap them in the lock. Both return null for a null name or "/".
VxrObjCfg *vxrIntlLogMgrGetCfg(const char *name);
int VxrLogMgrHasCfg(const char *name);
int vxrIntlLogMgrHasCfg(const char *name);
void VxrLogMgrAddCfg(VxrObjCfg *node);
// Does nothing if the name is already registered, even by another node. Otherwise the node is
// linked under its parent, which is created if its recorded name has no node yet.
void vxrIntlLogMgrAddCfg(VxrObjCfg *node);
void VxrLogMgrRemCfg(VxrObjCfg *node);
// Acts only on the very node that is registered under its name; its children pass to its parent if
// it has one.
void vxrIntlLogMgrRemCfg(VxrObjCfg *node);
void VxrLogMgrUpdateCfg(VxrObjCfg *node);
// Removes and adds the node again so that its place in the tree is worked out anew; a node that is
// not registered is ignored.
void vxrIntlLogMgrUpdateCfg(VxrObjCfg *node);
VxrStringGroupIter VxrLogMgrConfigNames(void);
int VxrLogMgrApplyCfg(VxrObject *object, const char *name);
// Returns 1 when the named node was obtained, even if it has no properties, and 0 for a null
// object or the root name. An unknown name is registered as a side effect.
int vxrIntlLogMgrApplyCfg(VxrObject *object, const char *name);
// Must succeed before the registry is used. A repeated call returns 1 and keeps the nodes already
// there.
int vxrInitLogMgr(void);
// Returns 0 in every case, so the result says nothing about success. vxrInitLogMgr can be called
// again afterwards.
int vxrCloseLogMgr(void);
// The caller frees the returned name. "/" stands for no registered ancestor; null comes back for a
// null node or when copying the name fails.
char *vxrLogMgrGetParentConfigName(VxrObjCfg *node);
// Returns 0 for a null argument, an empty object name or property, or the root name; otherwise it
// passes on the result of storing the value. An empty value is allowed.
int vxrLogMgrAddCfgFromFile(const char *objectName, const char *property, const char *value);

// Logging calls: marker/value pairs ended by 0 follow the text.
int VxrIsLoggable(VxrObject *object, std::int32_t level);
// Has no level of its own, so an enabled logger takes it at any setting.
void VxrLogMsg(VxrObject *logger, const char *catalog, std::int32_t set, std::int32_t number,
               const char *defaultText, ...);
void VxrLogInfo(VxrObject *logger, const char *catalog, std::int32_t set, std::int32_t number,
                const char *defaultText, ...);
void VxrLogWarn(VxrObject *logger, const char *catalog, std::int32_t set, std::int32_t number,
                const char *defaultText, ...);
void VxrLogError(VxrObject *logger, const char *catalog, std::int32_t set, std::int32_t number,
                 const char *defaultText, ...);
void VxrLogFatal(VxrObject *logger, const char *catalog, std::int32_t set, std::int32_t number,
                 const char *defaultText, ...);
// The VA forms have no gate macro: their arguments are evaluated before the level is tested inside
// the function. The caller still owns args and ends it with va_end.
void VxrLogMsgVA(VxrObject *logger, const char *catalog, std::int32_t set, std::int32_t number,
                 const char *defaultText, va_list args);
void VxrLogInfoVA(VxrObject *logger, const char *catalog, std::int32_t set, std::int32_t number,
                  const char *defaultText, va_list args);
void VxrLogWarnVA(VxrObject *logger, const char *catalog, std::int32_t set, std::int32_t number,
                  const char *defaultText, va_list args);
void VxrLogErrorVA(VxrObject *logger, const char *catalog, std::int32_t set, std::int32_t number,
                   const char *defaultText, va_list args);
void VxrLogFatalVA(VxrObject *logger, const char *catalog, std::int32_t set, std::int32_t number,
                   const char *defaultText, va_list args);
// Debug calls take a source position and a format where the message calls take a catalogue, set,
// number and default text.
void VxrLogDebugMin(VxrObject *logger, const char *file, const char *function, std::int32_t line,
                    const char *format, ...);
void VxrLogDebugMid(VxrObject *logger, const char *file, const char *function, std::int32_t line,
                    const char *format, ...);
void VxrLogDebugMax(VxrObject *logger, const char *file, const char *function, std::int32_t line,
                    const char *format, ...);
void VxrLogDebugMinVA(VxrObject *logger, const char *file, const char *function,
                      std::int32_t line, const char *format, va_list args);
void VxrLogDebugMidVA(VxrObject *logger, const char *file, const char *function,
                      std::int32_t line, const char *format, va_list args);
void VxrLogDebugMaxVA(VxrObject *logger, const char *file, const char *function,
                      std::int32_t line, const char *format, va_list args);
void VxrLogText(VxrObject *logger, const char *format, ...);
void VxrLogTextVA(VxrObject *logger, const char *format, va_list args);

// The level test of VxrIsLoggable, inline for the gates below.
inline bool vxrLevelPasses(const VxrObject *object, std::int32_t level) {
  // Relaxed reads suffice because the flag and level guard no other data; a change by another
  // thread may merely be noticed a little late.
  if (object == nullptr || !object->enabled.load(std::memory_order_relaxed)) return false;
  std::int32_t own = object->level.load(std::memory_order_relaxed);
  // An unset level on either side passes. Otherwise the call's level must reach the object's own,
  // equality included, so a logger set to VXR_LEVEL_WARN takes a warning.
  return level == VXR_LEVEL_UNSET || own == VXR_LEVEL_UNSET || level >= own;
}

// The variadic calls test the level where they are made, so that a call the logger does not take
// costs that test alone (its arguments after the logger are then not evaluated). The logger is
// evaluated once; the name in parentheses reaches the function itself, whose address can be taken
// as usual.
#define VXR_GATED_CALL(function, callLevel, logger, ...)                                  \
  for (VxrObject *vxr_gated_logger = (logger); vxrLevelPasses(vxr_gated_logger, callLevel); \
       vxr_gated_logger = nullptr)                                                         \
  (function)(vxr_gated_logger, __VA_ARGS__)
// The gates must follow the prototypes above, which they would otherwise rewrite. Each expands to
// a loop that runs at most once, as clearing the logger makes the next test fail. The result is a
// statement, not an expression, and needs at least one argument after the logger.
#define VxrLogMsg(logger, ...) VXR_GATED_CALL(VxrLogMsg, VXR_LEVEL_UNSET, logger, __VA_ARGS__)
#define VxrLogInfo(logger, ...) VXR_GATED_CALL(VxrLogInfo, VXR_LEVEL_INFO, logger, __VA_ARGS__)
#define VxrLogWarn(logger, ...) VXR_GATED_CALL(VxrLogWarn, VXR_LEVEL_WARN, logger, __VA_ARGS__)
#define VxrLogError(logger, ...) VXR_GATED_CALL(VxrLogError, VXR_LEVEL_ERROR, logger, __VA_ARGS__)
#define VxrLogFatal(logger, ...) VXR_GATED_CALL(VxrLogFatal, VXR_LEVEL_FATAL, logger, __VA_ARGS__)
#define VxrLogDebugMin(logger, ...) \
  VXR_GATED_CALL(VxrLogDebugMin, VXR_LEVEL_DEBUG_MIN, logger, __VA_ARGS__)
#define VxrLogDebugMid(logger, ...) \
  VXR_GATED_CALL(VxrLogDebugMid, VXR_LEVEL_DEBUG_MID, logger, __VA_ARGS__)
#define VxrLogDebugMax(logger, ...) \
  VXR_GATED_CALL(VxrLogDebugMax, VXR_LEVEL_DEBUG_MAX, logger, __VA_ARGS__)
// Gated by the enabled flag alone, since an unset level passes any logger level.
#define VxrLogText(logger, ...) VXR_GATED_CALL(VxrLogText, VXR_LEVEL_UNSET, logger, __VA_ARGS__)

// Dispatch of an event to an object's listeners.
void VxrBasicObjectFLog(VxrObject *object, VxrEvent *event);
