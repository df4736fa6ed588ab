// Configuration nodes: dotted names with their own properties, a recorded parent and child names.
#include <new>

#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/util/vxr_api_lock.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_internal.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_logmgr.h"

// Keeps reference-counted configuration nodes whose properties are looked up on the node first and
// then along its recorded parents. A parent is stored as a name, not a pointer, so each step of
// that walk asks the log manager for the node again and releases it afterwards. A new node is
// zeroed and starts with one reference, the caller's; its child list and property map are made on
// first use. The public getters and node operations run their vxrIntl counterparts inside
// vxrUnderLock, and text handed out is a copy the receiver frees.
VxrObjCfg *vxrIntlAllocObjCfg(const char *name) {
  if (name == nullptr) return nullptr;
  auto *node = static_cast<VxrObjCfg *>(NysMemoryCalloc(1, sizeof(VxrObjCfg)));
  if (node == nullptr) return nullptr;
  node->name = NysStringDup(name);
  if (node->name == nullptr) {
    NysMemoryFree(node);
    return nullptr;
  }
  node->refCount = 1;
  return node;
}

// A null node passes straight through, so the result can be used in place without a check first.
VxrObjCfg *vxrIntlAcquireObjCfg(VxrObjCfg *node) {
  if (node != nullptr) ++node->refCount;
  return node;
}

void vxrIntlReleaseObjCfg(VxrObjCfg *node) {
  // The count drops before it is compared: with two holders the first release leaves 1 and
  // returns, the second reaches 0 and frees. Parents and children are known only by name, so no
  // other node is released here.
  if (node == nullptr || --node->refCount > 0) return;
  NysMemoryFree(node->name);
  NysMemoryFree(node->parentName);
  vxrIntlFreeStringGroup(node->children);
  vxrIntlFreeStringToStringMap(node->props);
  NysMemoryFree(node);
}

// Resolves the recorded name anew at each call, so the result is whatever the log manager holds
// under that name now. The inheritance walk releases what it gets from here: treat the result as a
// reference to give back.
VxrObjCfg *vxrIntlObjCfgGetParent(VxrObjCfg *node) {
  if (node == nullptr || node->parentName == nullptr) return nullptr;
  return vxrIntlLogMgrGetCfg(node->parentName);
}

void vxrIntlObjCfgSetParent(VxrObjCfg *node, VxrObjCfg *parent) {
  // A node cannot be its own parent, as the lookup would meet the same node at every step. Longer
  // loops (a to b to a) are not caught here; the depth limit of the lookup ends them.
  if (node == nullptr || parent == nullptr || NysStringCmp(node->name, parent->name) == 0) return;
  // The copy is made before the old name is freed, so that when memory runs out the node keeps its
  // former parent.
  char *copy = NysStringDup(parent->name);
  if (copy == nullptr) return;
  NysMemoryFree(node->parentName);
  node->parentName = copy;
}

// Records the link on both sides. Inheritance follows only the parent name stored in the child;
// the group in the parent serves the listing of children.
void vxrIntlObjCfgAddChild(VxrObjCfg *parent, VxrObjCfg *child) {
  if (parent == nullptr || child == nullptr) return;
  if (parent->children == nullptr) parent->children = vxrIntlAllocStringGroup();
  vxrIntlStringGroupAdd(parent->children, child->name);
  vxrIntlObjCfgSetParent(child, parent);
}

void vxrIntlObjCfgRemChild(VxrObjCfg *parent, VxrObjCfg *child) {
  if (parent == nullptr || child == nullptr) return;
  // Only the parent's list changes: the child keeps its recorded parent name and goes on
  // inheriting through it.
  vxrIntlStringGroupRem(parent->children, child->name);
}

// For writers: the map appears with the first property set. The lookup reads node->props directly
// and so creates nothing.
VxrStringToStringMap *vxrFetchObjCfgPropMap(VxrObjCfg *node) {
  if (node == nullptr) return nullptr;
  if (node->props == nullptr) node->props = vxrIntlAllocStringToStringMap();
  return node->props;
}

// The nearest text wins: for a node "a.b" with parent "a", the map of "a.b" is asked first and "a"
// only when that gives no text. The flag is cleared up front so that the early returns report
// nothing found.
char *vxrIntlGetInheritedObjCfgProp(VxrObjCfg *node, const char *property, unsigned char *found) {
  if (found != nullptr) *found = 0;
  if (node == nullptr || property == nullptr) return nullptr;
  // The walk takes its own reference to the start node, so that every round can release its
  // current node alike, whether it came from the caller or from the parent lookup.
  VxrObjCfg *current = vxrIntlAcquireObjCfg(node);
  // Recorded parents are followed; a chain that loops is cut at a fixed depth.
  for (int depth = 0; current != nullptr && depth < VXR_MAX_CHAIN_DEPTH; ++depth) {
    char *text = VxrGetMapProp(current->props, property, found);
    if (text != nullptr) {
      vxrIntlReleaseObjCfg(current);
      return text;
    }
    // The parent must be fetched before the release: its name is stored in the current node, which
    // the release may free.
    VxrObjCfg *parent = vxrIntlObjCfgGetParent(current);
    vxrIntlReleaseObjCfg(current);
    current = parent;
  }
  // Still holds a node only when the depth limit cut the walk; otherwise it is null and nothing
  // happens.
  vxrIntlReleaseObjCfg(current);
  return nullptr;
}

// Searches the parents as well, not just the node's own map.
char *VxrGetObjCfgProp(VxrObjCfg *node, const char *property, unsigned char *found) {
  return VxrGetInheritedObjCfgProp(node, property, found);
}

void vxrIntlSetObjCfgProp(VxrObjCfg *node, const char *property, const char *text) {
  VxrSetMapProp(vxrFetchObjCfgPropMap(node), property, text);
}

// ---- Public forms ----

namespace {

// The inherited text converted; found tells whether it converted.
template <class R>
R inheritedConverted(VxrObjCfg *node, const char *property, unsigned char *found,
                     R (*convert)(const char *, unsigned char *)) {
  // The flag of the lookup itself is dropped, so found comes from the converter alone. The
  // converter also runs when no text was found and then receives null.
  return vxrUnderLock<R>(R{}, [&] {
    char *text = vxrIntlGetInheritedObjCfgProp(node, property, nullptr);
    R value = convert(text, found);
    NysMemoryFree(text);
    return value;
  });
}

// The value travels with its type tag and is stored as text, so typed and plain setters share one
// map and the getters convert on reading.
void setTyped(VxrObjCfg *node, const char *property, const VxrParm &parm) {
  if (node == nullptr || property == nullptr) return;
  vxrStoreTypedText(parm, [&](const char *text) { vxrIntlSetObjCfgProp(node, property, text); });
}
}  // namespace

VxrObjCfg *VxrAllocObjCfg(const char *name) {
  return vxrUnderLock<VxrObjCfg *>(nullptr, [&] { return vxrIntlAllocObjCfg(name); });
}
VxrObjCfg *VxrAcquireObjCfg(VxrObjCfg *node) {
  return vxrUnderLock<VxrObjCfg *>(nullptr, [&] { return vxrIntlAcquireObjCfg(node); });
}
void VxrReleaseObjCfg(VxrObjCfg *node) {
  vxrUnderLockVoid([&] { vxrIntlReleaseObjCfg(node); });
}
char *VxrObjCfgGetName(VxrObjCfg *node) {
  return vxrUnderLock<char *>(nullptr, [&] { return node ? NysStringDup(node->name) : nullptr; });
}
unsigned char VxrObjCfgIsFromFile(VxrObjCfg *node) {
  return vxrUnderLock<unsigned char>(0, [&] { return node ? node->fromFile : 0; });
}
void VxrObjCfgSetFromFile(VxrObjCfg *node, unsigned char flag) {
  vxrUnderLockVoid([&] {
    if (node != nullptr) node->fromFile = flag;
  });
}
VxrObjCfg *VxrObjCfgGetParent(VxrObjCfg *node) {
  return vxrUnderLock<VxrObjCfg *>(nullptr, [&] { return vxrIntlObjCfgGetParent(node); });
}
void VxrObjCfgSetParent(VxrObjCfg *node, VxrObjCfg *parent) {
  vxrUnderLockVoid([&] { vxrIntlObjCfgSetParent(node, parent); });
}
void VxrObjCfgAddChild(VxrObjCfg *parent, VxrObjCfg *child) {
  vxrUnderLockVoid([&] { vxrIntlObjCfgAddChild(parent, child); });
}
void VxrObjCfgRemChild(VxrObjCfg *parent, VxrObjCfg *child) {
  vxrUnderLockVoid([&] { vxrIntlObjCfgRemChild(parent, child); });
}
// The lock spans only the fetching of the iterator, not the caller's walk through the names.
VxrStringGroupIter VxrObjCfgChildrenNames(VxrObjCfg *node) {
  return vxrUnderLock<VxrStringGroupIter>(nullptr, [&] {
    return node ? vxrIntlStringGroupIterator(node->children) : nullptr;
  });
}
char *VxrGetInheritedObjCfgProp(VxrObjCfg *node, const char *property, unsigned char *found) {
  return vxrUnderLock<char *>(nullptr,
                           [&] { return vxrIntlGetInheritedObjCfgProp(node, property, found); });
}
// The return type is deduced from the converter, so the two must agree; the typed getters from
// here on differ only in that argument.
unsigned char VxrGetObjCfgPropBool(VxrObjCfg *node, const char *property, unsigned char *found) {
  return inheritedConverted(node, property, found, vxrPropStrToBool);
}
std::int32_t VxrGetObjCfgPropInt(VxrObjCfg *node, const char *property, unsigned char *found) {
  return inheritedConverted(node, property, found, vxrPropStrToInt32);
}
std::int64_t VxrGetObjCfgPropLong(VxrObjCfg *node, const char *property, unsigned char *found) {
  return inheritedConverted(node, property, found, vxrPropStrToInt64);
}
float VxrGetObjCfgPropFloat(VxrObjCfg *node, const char *property, unsigned char *found) {
  return inheritedConverted(node, property, found, vxrPropStrToFloat32);
}
double VxrGetObjCfgPropDouble(VxrObjCfg *node, const char *property, unsigned char *found) {
  return inheritedConverted(node, property, found, vxrPropStrToFloat64);
}
void VxrSetObjCfgProp(VxrObjCfg *node, const char *property, const char *text) {
  vxrUnderLockVoid([&] { vxrIntlSetObjCfgProp(node, property, text); });
}
void VxrSetObjCfgPropBool(VxrObjCfg *node, const char *property, unsigned char value) {
  setTyped(node, property, vxrByteParm(VXR_PARM_BOOL, value));
}
void VxrSetObjCfgPropInt(VxrObjCfg *node, const char *property, std::int32_t value) {
  setTyped(node, property, vxrIntParm(VXR_PARM_INT, value));
}
void VxrSetObjCfgPropLong(VxrObjCfg *node, const char *property, std::int32_t value) {
  setTyped(node, property, vxrIntParm(VXR_PARM_LONG, value));
}
void VxrSetObjCfgPropFloat(VxrObjCfg *node, const char *property, float value) {
  setTyped(node, property, vxrFloatParm(value));
}
void VxrSetObjCfgPropDouble(VxrObjCfg *node, const char *property, double value) {
  setTyped(node, property, vxrDoubleParm(value));
}
VxrStringToStringMapIter VxrObjCfgProperties(VxrObjCfg *node) {
  return vxrUnderLock<VxrStringToStringMapIter>(nullptr, [&] {
    return node ? vxrIntlStringToStringMapIterator(node->props) : nullptr;
  });
}
