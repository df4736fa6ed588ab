// Logging objects: the instance registry, creation from configuration, reference counting,
// properties, listeners and the properties every class understands.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/util/vxr_api_lock.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_internal.h"
#include "vexra/src/vxr_handler.h"
#include "vexra/src/vxr_i18msg.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"
#include "vexra/src/vxrmsg.h"

#include "lqs/lqs_locale.h"

namespace {

// Finds or creates named logging objects and destroys them once their last outside holder lets go.
// A lookup returns the registered object or builds one: choose the class, allocate its variables,
// register, then apply the configuration. The registry counts as one holder, so a registered
// object goes when its count falls to 1, an unregistered one at 0. Setting a property stores its
// text and then calls the class's FCfgChange; the common version here turns some properties into
// listeners, the description or the enabled flag. This map is made at the first registration and
// dropped by vxrFreeInstancesMap.
VxrStringToObjMap *g_instances = nullptr;

// The formatter a new handler starts with, looked up by this name and created with the class below
// if it does not exist.
constexpr const char *kDefaultFormatterName = "vexra.defaultFormatter";
constexpr const char *kBasicFormatterClass = "vxr_basicformatter";
// Only whitespace separates listener names: "a b" is two names, "a,b" is a single one.
constexpr const char *kNameDelimiters = " \t\r\n\f\v";

bool isKind(const VxrObject *object, std::int32_t kind) {
  return object != nullptr && object->cls != nullptr && object->cls->kind == kind;
}

// The parameters fill up from the left: p3 may be given only together with p2, because the last
// one present decides how many are passed. Each goes out behind its type tag, and the final 0 ends
// the variable argument list.
void logError(std::int32_t number, const char *p1, const char *p2 = nullptr,
              const char *p3 = nullptr) {
  const char *text = vxrMsgText(number);
  if (p3 != nullptr)
    vxrIntlLogVA(VXR_LEVEL_ERROR, number, text, VXR_PARM_STRING, p1, VXR_PARM_STRING, p2,
                 VXR_PARM_STRING, p3, 0);
  else if (p2 != nullptr)
    vxrIntlLogVA(VXR_LEVEL_ERROR, number, text, VXR_PARM_STRING, p1, VXR_PARM_STRING, p2, 0);
  else
    vxrIntlLogVA(VXR_LEVEL_ERROR, number, text, VXR_PARM_STRING, p1, 0);
}

// Destroys an object whose last holder besides the registry let it go.
void destroyObject(VxrObject *object) {
  object->refCount = -1;  // marks the teardown: releases from here on only count down
  // Removal makes the registry give up its reference. With the count already at -1 that release
  // returns at once instead of starting a second teardown.
  if (object->registered) {
    object->registered = 0;
    vxrToolkitRemObjInstance(object->name);
  }
  VxrObjClass *cls = object->cls;
  // A handler closes while its variables, properties and formatter are still in place, since
  // FClose may need them: the multi-process file handler finds its open file through vars.
  if (cls->kind == VXR_KIND_HANDLER && cls->FClose != nullptr) cls->FClose(object);
  vxrIntlFreeStringToStringMap(object->props);
  object->props = nullptr;
  // Each pointer is taken out of the object before what it leads to is released, because that
  // release can tear down further objects, and code running then must not find a half-freed member
  // here.
  VxrListenerGroup *listeners = object->listeners;
  object->listeners = nullptr;
  vxrIntlFreeListenerGroup(listeners);
  if (object->vars != nullptr && cls->FFreeVars != nullptr) cls->FFreeVars(object->vars);
  object->vars = nullptr;
  VxrObject *formatter = object->formatter;
  object->formatter = nullptr;
  // May destroy the formatter as well, when this handler was its last holder besides the registry.
  vxrIntlReleaseObject(formatter);
  NysMemoryFree(object->separator);
  NysMemoryFree(object->dateTimeFormat);
  lqs_loc_free(object->locale);
  NysMemoryFree(object->name);
  delete object;
}

// The class of a new object: by name, or from the "className" of its configuration chain.
VxrObjClass *classForNew(const char *name, const char *className) {
  // An explicit class name is final: if it is unknown the creation fails, without falling back to
  // the configuration.
  if (className != nullptr) {
    VxrObjClass *cls = vxrToolkitGetClassDef(className);
    if (cls == nullptr) logError(VXRMSG_CLASS_UNDEFINED, className, name);
    return cls;
  }
  VxrObjCfg *node = vxrIntlLogMgrGetCfg(name);
  // The search starts at the node of the object's own name and climbs its parents, so a className
  // set on a parent node serves the objects below it. Without a node the result is null and the
  // class is reported as missing.
  char *configured = vxrIntlGetInheritedObjCfgProp(node, "className", nullptr);
  vxrIntlReleaseObjCfg(node);
  VxrObjClass *cls = nullptr;
  if (configured == nullptr) {
    logError(VXRMSG_CLASS_MISSING, name);
  } else {
    cls = vxrToolkitGetClassDef(configured);
    if (cls == nullptr) logError(VXRMSG_CLASS_UNDEFINED, configured, name);
  }
  NysMemoryFree(configured);
  return cls;
}

// 1 when target can be reached from start through listener groups (or the walk gets too deep);
// each object is looked at once.
bool reaches(VxrObject *start, VxrObject *target, int depth, std::vector<VxrObject *> &seen) {
  // The equality test comes first, so an object offered as its own listener counts as a loop. A
  // walk that gets too deep also answers true, which makes the caller refuse the listener.
  if (start == target || depth > VXR_MAX_CHAIN_DEPTH) return true;
  // When a lists b and c, and both list d, the second arrival at d stops here. False says only
  // that this path brings nothing new; the other branches are still searched.
  if (std::find(seen.begin(), seen.end(), start) != seen.end()) return false;
  seen.push_back(start);
  VxrListenerGroup *group = start->listeners;
  for (auto node = group ? group->first : nullptr; node != nullptr; node = node->next)
    if (reaches(node->element, target, depth + 1, seen)) return true;
  return false;
}

void replaceListeners(VxrObject *object) {
  // Asked for without creation, so that an object that has no listeners does not get an empty
  // group just to be cleared.
  VxrListenerGroup *group = vxrFetchListenerGroup(object, 0);
  while (group != nullptr && group->first != nullptr)
    vxrIntlListenerGroupIterRem(group->first);
  // The old listeners are already gone at this point, so an empty or missing list leaves the
  // object with none.
  char *names = vxrIntlGetObjProp(object, "listenerNames", nullptr);
  for (VxrStrTok it = VxrStrTokIterator(names, kNameDelimiters); VxrStrTokIterHasNext(it);
       it = VxrStrTokIterNext(it)) {
    char *listenerName = VxrStrTokIterGet(it);
    // With no class given, a listener that does not exist yet is created from its own
    // configuration. If that fails the result is null, and the remaining names are still handled.
    VxrObject *listener = vxrIntlGetObject(listenerName, nullptr);
    if (listener != nullptr) vxrIntlAddListener(object, listener);
    // The lookup's reference is given back whether or not the listener was added.
    vxrIntlReleaseObject(listener);
    NysMemoryFree(listenerName);
  }
  NysMemoryFree(names);
}

// The class description of an object, made when the class has none.
VxrI18Msg *descriptionOf(VxrObject *object) {
  // The description belongs to the class, so a description property set on one object shows in
  // every object of that class.
  if (object->cls->description == nullptr)
    object->cls->description = vxrIntlAllocI18Msg(nullptr, 0, 0, nullptr);
  return object->cls->description;
}

}  // namespace

// ---- Registry ----

void vxrToolkitAddObjInstance(const char *name, VxrObject *object) {
  if (name == nullptr || object == nullptr) return;
  if (g_instances == nullptr) g_instances = vxrIntlAllocStringToObjMap();
  // The mark is set only when the map took the object; vxrIntlGetObject reads it to tell whether
  // the registration worked.
  if (vxrIntlStringToObjMapPut(g_instances, name, object)) object->registered = 1;
}

// A hit carries a reference that the caller has to release, as vxrIntlGetObject does when the
// class does not fit.
VxrObject *vxrToolkitGetObjInstance(const char *name) {
  return vxrIntlStringToObjMapGet(g_instances, name);
}

void vxrToolkitRemObjInstance(const char *name) { vxrIntlStringToObjMapRem(g_instances, name); }

void vxrFreeInstancesMap(void) {
  if (g_instances == nullptr) return;
  // Class variables first: freeing them may release other objects, so every change restarts the
  // walk from the start. Handlers let go of their formatters the same way.
  for (bool changed = true; changed;) {
    changed = false;
    for (auto node = g_instances->first; node != nullptr; node = node->next) {
      VxrObject *object = node->value;
      if (object->vars != nullptr && object->cls->FFreeVars != nullptr) {
        // The extra reference keeps the object alive while FFreeVars runs. Giving it back may
        // leave only the registry's and so destroy the object, which takes its node off the list;
        // that is why the walk breaks off instead of going on to node->next.
        vxrIntlAcquireObject(object);
        void *vars = object->vars;
        // Cleared before the call so that a teardown cannot free the variables a second time. Each
        // round also leaves one pointer less to deal with, which brings the outer loop to its end.
        object->vars = nullptr;
        object->cls->FFreeVars(vars);
        vxrIntlReleaseObject(object);
        changed = true;
        break;
      }
      if (object->formatter != nullptr) {
        VxrObject *formatter = object->formatter;
        object->formatter = nullptr;
        vxrIntlReleaseObject(formatter);
        changed = true;
        break;
      }
    }
  }
  // Then the registry lets go of every object; one that is left with at most one other holder
  // is destroyed, one with more lives on outside the registry until its holders release it.
  while (g_instances->first != nullptr) {
    auto node = g_instances->first;
    VxrObject *object = node->value;
    // Example with a count of 3: holders is 2, the count is set to 2, the map's release takes it
    // to 1, which is not the 0 at which an unregistered object goes, and then 2 is put back, so
    // the object lives until both holders release it. With a count of 2, holders is 1 and the
    // object is destroyed right here.
    std::int32_t holders = object->refCount - 1;
    object->refCount = 2;  // the registry's release below must not destroy it
    object->registered = 0;
    vxrIntlStringToObjMapRemNode(g_instances, node);
    object->refCount = holders;
    if (holders <= 1) destroyObject(object);
  }
  vxrIntlFreeStringToObjMap(g_instances);
  // With the pointer null, a later registration starts a new map.
  g_instances = nullptr;
}

// ---- Objects ----

VxrObject *vxrIntlGetObject(const char *name, const char *className) {
  // The name alone is the key. For an object that exists, className is only checked, with exact
  // case, and a difference is an error rather than a reason to make a second object.
  if (name == nullptr) return nullptr;
  if (VxrObject *found = vxrToolkitGetObjInstance(name)) {
    if (found->cls == nullptr) {
      logError(VXRMSG_OBJECT_CORRUPT, name);
      // The lookup took a reference; it goes back before the failure is returned.
      vxrIntlReleaseObject(found);
      return nullptr;
    }
    if (className != nullptr && std::strcmp(className, found->cls->name) != 0) {
      logError(VXRMSG_CLASS_MISMATCH, name, found->cls->name, className);
      vxrIntlReleaseObject(found);
      return nullptr;
    }
    return found;
  }
  VxrObjClass *cls = classForNew(name, className);
  if (cls == nullptr) return nullptr;
  auto *object = new (std::nothrow) VxrObject{};
  char *nameCopy = object ? NysStringDup(name) : nullptr;
  if (object == nullptr || nameCopy == nullptr) {
    // Nothing hangs on the object yet, so a plain delete is enough here; later failures have to go
    // through destroyObject.
    delete object;
    vxrIntlLogVA(VXR_LEVEL_ERROR, VXRMSG_OUT_OF_MEMORY, vxrMsgText(VXRMSG_OUT_OF_MEMORY), 0);
    return nullptr;
  }
  object->cls = cls;
  object->name = nameCopy;
  // The defaults are set before the configuration is applied further down, so they cannot
  // overwrite a configured value.
  object->enabled.store(1);
  object->level.store(cls->kind == VXR_KIND_LOGGER ? VXR_LEVEL_DEBUG_MIN : VXR_LEVEL_ALL);
  if (cls->kind == VXR_KIND_HANDLER)
    object->formatter = vxrIntlGetObject(kDefaultFormatterName, kBasicFormatterClass);
  // Allocated before the configuration runs, so that an FCfgChange called from there finds the
  // variables in place.
  if (cls->FAllocVars != nullptr) object->vars = cls->FAllocVars();
  // Registered before it is configured: a lookup of the same name during configuration then finds
  // this object instead of building another one.
  vxrToolkitAddObjInstance(name, object);
  if (!object->registered) {
    // The map holds no reference in this case, so the count is set by hand. As registered is 0,
    // destroyObject skips the removal and still frees the name, the variables and the formatter.
    object->refCount = 1;
    destroyObject(object);
    vxrIntlLogVA(VXR_LEVEL_ERROR, VXRMSG_OUT_OF_MEMORY, vxrMsgText(VXRMSG_OUT_OF_MEMORY), 0);
    return nullptr;
  }
  // The caller's reference comes before the configuration, so that whatever the configuration
  // does with the object cannot let its count fall to the registry's alone.
  vxrIntlAcquireObject(object);
  vxrIntlLogMgrApplyCfg(object, name);
  // A new object has one reference from the registry and one for the caller. If nobody else took
  // one, a single release brings 2 down to 1 and destroys the object.
  return object;
}

// An object in teardown has a negative count and gains no holders any more; its pointer is
// returned all the same, so a result that is not null does not prove that a reference was taken.
VxrObject *vxrIntlAcquireObject(VxrObject *object) {
  if (object != nullptr && object->refCount >= 0) ++object->refCount;
  return object;
}

void vxrIntlReleaseObject(VxrObject *object) {
  // The test for a negative count keeps releases made during the teardown, such as the one by the
  // registry, from entering destroyObject again.
  if (object == nullptr || object->cls == nullptr || object->refCount < 0) return;
  --object->refCount;
  // Registered: destroyed when only the registry holds it. Outside the registry (after the
  // toolkit closed): when nobody does.
  if (object->refCount == (object->registered ? 1 : 0)) destroyObject(object);
}

// Gives 0 when there is no object or no class, which lets vxrFetchListenerGroup ask without
// checking first.
std::int32_t vxrObjectKind(const VxrObject *object) {
  return object != nullptr && object->cls != nullptr ? object->cls->kind : 0;
}

std::int32_t vxrObjectRefCount(const VxrObject *object) {
  return object != nullptr ? object->refCount : 0;
}

char *vxrIntlGetObjectName(VxrObject *object) {
  return object != nullptr ? NysStringDup(object->name) : nullptr;
}

char *vxrIntlGetObjectDesc(VxrObject *object) {
  if (object == nullptr || object->cls == nullptr || object->cls->description == nullptr)
    return nullptr;
  return vxrIntlBindI18Msg(object->cls->description);
}

// Equality is identity: two objects of the same class with the same properties still differ.
int VxrAreObjectsEqual(VxrObject *a, VxrObject *b) { return a == b ? 1 : 0; }

unsigned char vxrIntlIsObjectEnabled(VxrObject *object) {
  return object != nullptr ? object->enabled.load() : 0;
}

void vxrIntlSetObjectEnabled(VxrObject *object, unsigned char flag) {
  if (object != nullptr) object->enabled.store(flag);
}

// Anything that cannot give a verdict (no event, an object that is not a filter, a class without a
// test) answers 0, the same as a filter that turns the event down.
int vxrIntlIsLoggableByFilter(VxrObject *filter, VxrEvent *event) {
  if (event == nullptr || !isKind(filter, VXR_KIND_FILTER) || filter->cls->FIsLoggable == nullptr)
    return 0;
  return filter->cls->FIsLoggable(filter, event);
}

// ---- Properties ----

VxrStringToStringMap *vxrFetchObjPropMap(VxrObject *object) {
  // Used for writing: the first property set creates the map. The getters read object->props as it
  // is and leave it null.
  if (object == nullptr) return nullptr;
  if (object->props == nullptr) object->props = vxrIntlAllocStringToStringMap();
  return object->props;
}

// Only the property's name is passed on, so the class has to read the new value from the object
// itself.
void vxrNotifyObjCfgChange(VxrObject *object, const char *property) {
  if (object != nullptr && object->cls != nullptr && object->cls->FCfgChange != nullptr)
    object->cls->FCfgChange(object, property);
}

// Looks only in the object's own map; unlike the configuration nodes, objects have no parents to
// inherit from. The returned text is the caller's to free.
char *vxrIntlGetObjProp(VxrObject *object, const char *property, unsigned char *found) {
  return VxrGetMapProp(object ? object->props : nullptr, property, found);
}

unsigned char vxrIntlGetObjPropBool(VxrObject *object, const char *property, unsigned char *found) {
  return VxrGetMapPropBool(object ? object->props : nullptr, property, found);
}

std::int32_t vxrIntlGetObjPropInt(VxrObject *object, const char *property, unsigned char *found) {
  return VxrGetMapPropInt(object ? object->props : nullptr, property, found);
}

void vxrIntlSetObjProp(VxrObject *object, const char *property, const char *text) {
  if (object == nullptr || property == nullptr) return;
  // Stored first, notified second: VxrBasicObjectFCfgChange reads the value back from the map and
  // would otherwise act on the old one.
  VxrSetMapProp(vxrFetchObjPropMap(object), property, text);
  vxrNotifyObjCfgChange(object, property);
}

// ---- Listeners ----

VxrListenerGroup *vxrFetchListenerGroup(VxrObject *object, int create) {
  std::int32_t kind = vxrObjectKind(object);
  // Objects of other kinds, formatters among them, get null even when creation is asked for.
  if (kind != VXR_KIND_LOGGER && kind != VXR_KIND_FILTER && kind != VXR_KIND_HANDLER) return nullptr;
  if (object->listeners == nullptr && create == 1)
    object->listeners = vxrIntlAllocListenerGroup();
  return object->listeners;
}

int vxrIntlAddListener(VxrObject *object, VxrObject *listener) {
  if (object == nullptr || listener == nullptr) return 0;
  // A listener that leads back to the object would make every dispatch endless.
  std::vector<VxrObject *> seen;
  // The walk starts at the listener and looks for the object: if a already lists b, adding a to b
  // starts at a, finds b and is refused. It runs before the group is fetched, so a refusal does
  // not leave a new empty group behind.
  if (reaches(listener, object, 0, seen)) {
    vxrIntlLogVA(VXR_LEVEL_ERROR, VXRMSG_PLATFORM_ERROR, VXRMSG_TEXT_LISTENER_CYCLE,
                 VXR_PARM_STRING, listener->name, VXR_PARM_STRING, object->name, 0);
    return 0;
  }
  return vxrIntlListenerGroupAdd(vxrFetchListenerGroup(object, 1), listener);
}

void vxrIntlRemListener(VxrObject *object, VxrObject *listener) {
  vxrIntlListenerGroupRem(vxrFetchListenerGroup(object, 0), listener);
}

// ---- Common configuration ----

void VxrBasicObjectFCfgChange(VxrObject *object, const char *property) {
  if (object == nullptr || object->cls == nullptr || property == nullptr) return;
  // Handled before the text is fetched, because replaceListeners reads the property itself.
  if (std::strcmp(property, "listenerNames") == 0) {
    replaceListeners(object);
    return;
  }
  char *text = vxrIntlGetObjProp(object, property, nullptr);
  if (std::strcmp(property, "description") == 0) {
    VxrSetI18MsgTxt(descriptionOf(object), text);
  } else if (std::strcmp(property, "descriptionFile") == 0) {
    VxrSetI18MsgCat(descriptionOf(object), text);
  } else if (std::strcmp(property, "descriptionSet") == 0) {
    VxrSetI18MsgSet(descriptionOf(object), vxrPropStrToInt32(text, nullptr));
  } else if (std::strcmp(property, "descriptionKey") == 0) {
    VxrSetI18MsgKey(descriptionOf(object), vxrPropStrToInt32(text, nullptr));
  } else if (std::strcmp(property, "logging") == 0 && text != nullptr) {
    // Upper and lower case are alike here. A text other than these four leaves the flag as it was,
    // and so does a property without text.
    if (NysStringICmp(text, "on") == 0 || NysStringICmp(text, "true") == 0)
      object->enabled.store(1);
    else if (NysStringICmp(text, "off") == 0 || NysStringICmp(text, "false") == 0)
      object->enabled.store(0);
  }
  NysMemoryFree(text);
}

// ---- Public forms ----

VxrObject *VxrGetObject(const char *name, const char *className) {
  // The lock is held across the lookup and the whole creation, so two threads asking for the same
  // new name end up with one object.
  return vxrUnderLock<VxrObject *>(nullptr, [&] { return vxrIntlGetObject(name, className); });
}
VxrObject *VxrAcquireObject(VxrObject *object) {
  return vxrUnderLock<VxrObject *>(nullptr, [&] { return vxrIntlAcquireObject(object); });
}
void VxrReleaseObject(VxrObject *object) {
  vxrUnderLockVoid([&] { vxrIntlReleaseObject(object); });
}
char *VxrGetObjectName(VxrObject *object) {
  return vxrUnderLock<char *>(nullptr, [&] { return vxrIntlGetObjectName(object); });
}
char *VxrGetObjectDesc(VxrObject *object) {
  return vxrUnderLock<char *>(nullptr, [&] { return vxrIntlGetObjectDesc(object); });
}
unsigned char VxrIsObjectEnabled(VxrObject *object) {
  return vxrUnderLock<unsigned char>(0, [&] { return vxrIntlIsObjectEnabled(object); });
}
void VxrSetObjectEnabled(VxrObject *object, unsigned char flag) {
  vxrUnderLockVoid([&] { vxrIntlSetObjectEnabled(object, flag); });
}
int VxrIsLoggableByFilter(VxrObject *filter, VxrEvent *event) {
  return vxrUnderLock<int>(0, [&] { return vxrIntlIsLoggableByFilter(filter, event); });
}
char *VxrGetObjProp(VxrObject *object, const char *property, unsigned char *found) {
  return vxrUnderLock<char *>(nullptr, [&] { return vxrIntlGetObjProp(object, property, found); });
}
unsigned char VxrGetObjPropBool(VxrObject *object, const char *property, unsigned char *found) {
  return vxrUnderLock<unsigned char>(0, [&] {
    return VxrGetMapPropBool(object ? object->props : nullptr, property, found);
  });
}
std::int32_t VxrGetObjPropInt(VxrObject *object, const char *property, unsigned char *found) {
  return vxrUnderLock<std::int32_t>(0, [&] {
    return VxrGetMapPropInt(object ? object->props : nullptr, property, found);
  });
}
std::int64_t VxrGetObjPropLong(VxrObject *object, const char *property, unsigned char *found) {
  return vxrUnderLock<std::int64_t>(0, [&] {
    return VxrGetMapPropLong(object ? object->props : nullptr, property, found);
  });
}
float VxrGetObjPropFloat(VxrObject *object, const char *property, unsigned char *found) {
  return vxrUnderLock<float>(0.0f, [&] {
    return VxrGetMapPropFloat(object ? object->props : nullptr, property, found);
  });
}
double VxrGetObjPropDouble(VxrObject *object, const char *property, unsigned char *found) {
  return vxrUnderLock<double>(0.0, [&] {
    return VxrGetMapPropDouble(object ? object->props : nullptr, property, found);
  });
}
void VxrSetObjProp(VxrObject *object, const char *property, const char *text) {
  vxrUnderLockVoid([&] { vxrIntlSetObjProp(object, property, text); });
}

namespace {
// Stores a typed value's text form and notifies the class, like VxrSetObjProp.
void setTyped(VxrObject *object, const char *property, const VxrParm &parm) {
  // Checked up front so that no text is made for a call that could store nothing.
  if (object == nullptr || property == nullptr) return;
  vxrStoreTypedText(parm, [&](const char *text) { vxrIntlSetObjProp(object, property, text); });
}
}  // namespace

void VxrSetObjPropBool(VxrObject *object, const char *property, unsigned char value) {
  setTyped(object, property, vxrByteParm(VXR_PARM_BOOL, value));
}
void VxrSetObjPropInt(VxrObject *object, const char *property, std::int32_t value) {
  setTyped(object, property, vxrIntParm(VXR_PARM_INT, value));
}
void VxrSetObjPropLong(VxrObject *object, const char *property, std::int32_t value) {
  setTyped(object, property, vxrIntParm(VXR_PARM_LONG, value));
}
void VxrSetObjPropFloat(VxrObject *object, const char *property, float value) {
  setTyped(object, property, vxrFloatParm(value));
}
void VxrSetObjPropDouble(VxrObject *object, const char *property, double value) {
  setTyped(object, property, vxrDoubleParm(value));
}
// The result of the add is dropped here, so a listener refused for leading back to the object
// shows only in the log.
void VxrAddListener(VxrObject *object, VxrObject *listener) {
  vxrUnderLockVoid([&] { vxrIntlAddListener(object, listener); });
}
void VxrRemListener(VxrObject *object, VxrObject *listener) {
  vxrUnderLockVoid([&] { vxrIntlRemListener(object, listener); });
}
VxrListenerGroupIter VxrGetListeners(VxrObject *object) {
  return vxrUnderLock<VxrListenerGroupIter>(nullptr, [&] {
    // Fetched without creation, so asking for listeners does not change the object. The lock
    // covers this call, not the walk the caller makes with the iterator.
    return vxrIntlListenerGroupIterator(vxrFetchListenerGroup(object, 0));
  });
}
