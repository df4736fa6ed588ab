// The logging toolkit: opening and closing, the class registry, named reference-counted objects,
// their properties and listeners.
#pragma once

#include <cstdint>

#include "vexra/src/vxr_types.h"

// Toolkit.
int VxrOpenToolkit(const char *propertiesPath);
// Runs under the API lock and does nothing if the lock is not obtained. The open flag falls first,
// then the held references go, then the log manager, the instances and the classes. A failed read
// of the properties file in VxrOpenToolkit goes through the same steps.
void VxrCloseToolkit(void);
// 1 while the toolkit is open.
int vxrToolkitIsOpen(void);

// Classes; NULL slots take the defaults; a NULL or registered name is ignored.
void VxrAddLoggerClass(const char *name, const VxrI18Msg *description, VxrFAllocVars allocVars,
                       VxrFFreeVars freeVars, VxrFCfgChange cfgChange, VxrFLog log);
// process and log have the same function type, so the compiler accepts them in the wrong order;
// isLoggable differs by returning an int verdict.
void VxrAddFilterClass(const char *name, const VxrI18Msg *description, VxrFAllocVars allocVars,
                       VxrFFreeVars freeVars, VxrFCfgChange cfgChange, VxrFProcess process,
                       VxrFIsLoggable isLoggable, VxrFLog log);
// open and close share one function type, so only their position tells them apart.
void VxrAddHandlerClass(const char *name, const VxrI18Msg *description, VxrFAllocVars allocVars,
                        VxrFFreeVars freeVars, VxrFCfgChange cfgChange, VxrFProcess process,
                        VxrFOpen open, VxrFClose close);
// getHeader and getTrailer share one function type and must be given in this order. Either may
// return NULL, as the XML formatter's do, and a header call can also serve to reset state for a
// new output.
void VxrAddFormatterClass(const char *name, const VxrI18Msg *description,
                          VxrFAllocVars allocVars, VxrFFreeVars freeVars,
                          VxrFCfgChange cfgChange, VxrFFormat format, VxrFGetHeader getHeader,
                          VxrFGetTrailer getTrailer, VxrFBind bind);
int vxrIntlAddLoggerClass(const char *name, const VxrI18Msg *description,
                          VxrFAllocVars allocVars, VxrFFreeVars freeVars,
                          VxrFCfgChange cfgChange, VxrFLog log);
int vxrIntlAddFilterClass(const char *name, const VxrI18Msg *description,
                          VxrFAllocVars allocVars, VxrFFreeVars freeVars,
                          VxrFCfgChange cfgChange, VxrFProcess process,
                          VxrFIsLoggable isLoggable, VxrFLog log);
int vxrIntlAddHandlerClass(const char *name, const VxrI18Msg *description,
                           VxrFAllocVars allocVars, VxrFFreeVars freeVars,
                           VxrFCfgChange cfgChange, VxrFProcess process, VxrFOpen open,
                           VxrFClose close);
int vxrIntlAddFormatterClass(const char *name, const VxrI18Msg *description,
                             VxrFAllocVars allocVars, VxrFFreeVars freeVars,
                             VxrFCfgChange cfgChange, VxrFFormat format,
                             VxrFGetHeader getHeader, VxrFGetTrailer getTrailer, VxrFBind bind);
// Iterators over the registered class names of a kind, in registration order.
VxrStringGroupIter VxrGetLoggerClasses(void);
VxrStringGroupIter VxrGetFilterClasses(void);
VxrStringGroupIter VxrGetHandlerClasses(void);
VxrStringGroupIter VxrGetFormatterClasses(void);

// Objects; get and acquire give the caller a reference, release returns it.
VxrObject *VxrGetObject(const char *name, const char *className);
// Opening the toolkit calls this with the API lock held and tests the result for NULL. The
// reference obtained must be given back with vxrIntlReleaseObject.
VxrObject *vxrIntlGetObject(const char *name, const char *className);
VxrObject *VxrAcquireObject(VxrObject *object);
VxrObject *vxrIntlAcquireObject(VxrObject *object);
void VxrReleaseObject(VxrObject *object);
// Closing passes its three held pointers without testing them, and after a failed opening they are
// NULL, so NULL must stay an accepted argument.
void vxrIntlReleaseObject(VxrObject *object);
char *VxrGetObjectName(VxrObject *object);
char *vxrIntlGetObjectName(VxrObject *object);
char *VxrGetObjectDesc(VxrObject *object);
char *vxrIntlGetObjectDesc(VxrObject *object);
int VxrAreObjectsEqual(VxrObject *a, VxrObject *b);
unsigned char VxrIsObjectEnabled(VxrObject *object);
unsigned char vxrIntlIsObjectEnabled(VxrObject *object);
void VxrSetObjectEnabled(VxrObject *object, unsigned char flag);
void vxrIntlSetObjectEnabled(VxrObject *object, unsigned char flag);
int VxrIsLoggableByFilter(VxrObject *filter, VxrEvent *event);
int vxrIntlIsLoggableByFilter(VxrObject *filter, VxrEvent *event);
// The object's class kind, 0 for NULL or an object without class.
std::int32_t vxrObjectKind(const VxrObject *object);
// The object's reference count (0 for NULL).
std::int32_t vxrObjectRefCount(const VxrObject *object);

// Object properties.
char *VxrGetObjProp(VxrObject *object, const char *property, unsigned char *found);
// The XML formatter frees the returned text with NysMemoryFree, treats NULL as no value, and
// passes NULL for found when it does not need the answer.
char *vxrIntlGetObjProp(VxrObject *object, const char *property, unsigned char *found);
unsigned char VxrGetObjPropBool(VxrObject *object, const char *property, unsigned char *found);
std::int32_t VxrGetObjPropInt(VxrObject *object, const char *property, unsigned char *found);
std::int64_t VxrGetObjPropLong(VxrObject *object, const char *property, unsigned char *found);
float VxrGetObjPropFloat(VxrObject *object, const char *property, unsigned char *found);
double VxrGetObjPropDouble(VxrObject *object, const char *property, unsigned char *found);
unsigned char vxrIntlGetObjPropBool(VxrObject *object, const char *property, unsigned char *found);
std::int32_t vxrIntlGetObjPropInt(VxrObject *object, const char *property, unsigned char *found);
void VxrSetObjProp(VxrObject *object, const char *property, const char *text);
void vxrIntlSetObjProp(VxrObject *object, const char *property, const char *text);
void VxrSetObjPropBool(VxrObject *object, const char *property, unsigned char value);
void VxrSetObjPropInt(VxrObject *object, const char *property, std::int32_t value);
void VxrSetObjPropLong(VxrObject *object, const char *property, std::int32_t value);
void VxrSetObjPropFloat(VxrObject *object, const char *property, float value);
void VxrSetObjPropDouble(VxrObject *object, const char *property, double value);
VxrStringToStringMap *vxrFetchObjPropMap(VxrObject *object);
void vxrNotifyObjCfgChange(VxrObject *object, const char *property);

// Listeners.
void VxrAddListener(VxrObject *object, VxrObject *listener);
// Opening joins the default console to the error logger with this, and only when both exist; it
// keeps its own console reference besides.
int vxrIntlAddListener(VxrObject *object, VxrObject *listener);
void VxrRemListener(VxrObject *object, VxrObject *listener);
void vxrIntlRemListener(VxrObject *object, VxrObject *listener);
VxrListenerGroupIter VxrGetListeners(VxrObject *object);
VxrListenerGroup *vxrFetchListenerGroup(VxrObject *object, int create);

// The properties every class understands.
void VxrBasicObjectFCfgChange(VxrObject *object, const char *property);

// Toolkit internals (API lock held).
void vxrToolkitInitObjClasses(void);
int vxrToolkitAddClassDef(const char *name, VxrObjClass *objClass);
VxrObjClass *vxrToolkitGetClassDef(const char *name);
// kind is a VxrObjKind value, for example 103 for the handler classes.
VxrStringGroupIter vxrToolkitFetchClassnames(std::int32_t kind);
void vxrToolkitAddObjInstance(const char *name, VxrObject *object);
// The toolkit stores a found object and releases it at closing exactly like one from
// vxrIntlGetObject, so a result counts as a held reference.
VxrObject *vxrToolkitGetObjInstance(const char *name);
void vxrToolkitRemObjInstance(const char *name);
// Gives the internal error logger without adding a reference, so the caller must not release it.
// It is NULL while the toolkit is closed and also during opening, because the open flag is set
// last.
VxrObject *vxrToolkitLogger(void);
// Takes only what all four kinds share. The slots of a single kind, such as FLog or FFormat, have
// no parameter here and need to be filled in separately.
VxrObjClass *vxrInitObjectClass(const char *name, std::int32_t kind,
                                const VxrI18Msg *description, VxrFAllocVars allocVars,
                                VxrFFreeVars freeVars, VxrFCfgChange cfgChange);
void vxrFreeObjClass(VxrObjClass *objClass);
// Closing calls this after its own references are released and before the classes are freed, since
// each object points at its class through cls.
void vxrFreeInstancesMap(void);
// Comes after vxrFreeInstancesMap in closing; the next opening registers the built-in classes
// again through vxrToolkitInitObjClasses.
void vxrFreeClassRegistry(void);
