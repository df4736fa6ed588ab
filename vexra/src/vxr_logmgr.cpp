// The log manager: the registry of configuration nodes, parent derivation by dotted names, and
// the application of a node chain's properties to a new object, root-most first.
#include <cstring>
#include <string>

#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/vxr_internal.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"

namespace {

// Registry by full dotted name. g_names repeats the names as a list for walking, so adding and
// removing a node must update both.
VxrStringToObjCfgMap *g_nodes = nullptr;
VxrStringGroup *g_names = nullptr;
bool g_initialized = false;

constexpr const char *kRootName = "/";

// A null name and "/" both mean the root, which never has a node of its own: lookups give null for
// it and parent walks stop there.
bool isRoot(const char *name) { return name == nullptr || std::strcmp(name, kRootName) == 0; }

// The registered node of a name without taking a reference, or NULL.
VxrObjCfg *peekNode(const char *name) {
  // The result is borrowed: acquire it before any step that could remove the node from the
  // registry.
  auto node = vxrIntlStringToObjCfgMapGetNode(g_nodes, name);
  return node != nullptr ? node->value : nullptr;
}

// Climbs to the root-most ancestor first and sets properties on the way back, so for a.b.c with
// registered parents a and a.b the order is a, a.b, a.b.c, and the nearest node has the last word.
// The result tells only whether the named node was obtained; a parent that fails is passed over.
int applyChain(VxrObject *object, const char *name, int depth) {
  VxrObjCfg *node = vxrIntlLogMgrGetCfg(name);
  if (node == nullptr) return 0;
  char *parent = vxrLogMgrGetParentConfigName(node);
  // The depth bound ends the climb even if recorded parent names form a loop.
  if (parent != nullptr && !isRoot(parent) && depth < VXR_MAX_CHAIN_DEPTH)
    applyChain(object, parent, depth + 1);
  NysMemoryFree(parent);
  for (auto it = vxrIntlStringToStringMapIterator(node->props); it != nullptr;
       it = vxrIntlStringToStringMapIterNext(it))
    vxrIntlSetObjProp(object, it->key, it->value);
  vxrIntlReleaseObjCfg(node);
  return 1;
}

}  // namespace

int vxrInitLogMgr(void) {
  if (g_initialized) return 1;
  g_names = vxrIntlAllocStringGroup();
  g_nodes = vxrIntlAllocStringToObjCfgMap();
  if (g_names == nullptr || g_nodes == nullptr) {
    // One of the two tables may exist already; closing frees it and resets both pointers, so a
    // later call can start afresh.
    vxrCloseLogMgr();
    return 0;
  }
  g_initialized = true;
  return 1;
}

int vxrCloseLogMgr(void) {
  vxrIntlFreeStringGroup(g_names);
  vxrIntlFreeStringToObjCfgMap(g_nodes);
  g_names = nullptr;
  g_nodes = nullptr;
  g_initialized = false;
  return 0;
}

// Gives a copy that the caller frees with NysMemoryFree. A recorded parent name wins; otherwise
// the nearest registered prefix is searched and recorded.
char *vxrLogMgrGetParentConfigName(VxrObjCfg *node) {
  if (node == nullptr) return nullptr;
  if (node->parentName != nullptr) return NysStringDup(node->parentName);
  std::string prefix = node->name;
  // Cuts one dotted part per turn: a.b.c tries a.b, then a. Prefixes without a node are skipped,
  // and with none left the parent is the root.
  for (std::size_t dot = prefix.rfind('.'); dot != std::string::npos; dot = prefix.rfind('.')) {
    prefix.resize(dot);
    if (VxrObjCfg *parent = peekNode(prefix.c_str())) {
      vxrIntlObjCfgSetParent(node, parent);
      return NysStringDup(parent->name);
    }
  }
  return NysStringDup(kRootName);
}

// Finds or creates: an unknown name gets a new, registered node, so a mere lookup can grow the
// registry. The caller releases the node it gets.
VxrObjCfg *vxrIntlLogMgrGetCfg(const char *name) {
  if (isRoot(name)) return nullptr;
  if (VxrObjCfg *node = peekNode(name)) return vxrIntlAcquireObjCfg(node);
  VxrObjCfg *node = vxrIntlAllocObjCfg(name);
  if (node == nullptr) return nullptr;
  vxrIntlLogMgrAddCfg(node);
  // Adding returns no result, so a failed registration shows only by the name still being absent.
  if (!vxrIntlLogMgrHasCfg(name)) {
    vxrIntlReleaseObjCfg(node);
    return nullptr;
  }
  return node;
}

int vxrIntlLogMgrHasCfg(const char *name) { return vxrIntlStringToObjCfgMapHasKey(g_nodes, name); }

void vxrIntlLogMgrAddCfg(VxrObjCfg *node) {
  if (node == nullptr || node->name == nullptr || vxrIntlLogMgrHasCfg(node->name)) return;
  // Registered before any parent is touched, so a refused put leaves the children lists and
  // g_names as they were.
  if (!vxrIntlStringToObjCfgMapPut(g_nodes, node->name, node)) return;
  char *parentName = vxrLogMgrGetParentConfigName(node);
  if (parentName != nullptr && !isRoot(parentName)) {
    VxrObjCfg *parent = vxrIntlLogMgrGetCfg(parentName);
    if (parent != nullptr) {
      vxrIntlObjCfgSetParent(node, parent);
      // Children whose recorded parent is no longer this parent move under the new node.
      VxrStringGroup *children = parent->children;
      for (auto it = vxrIntlStringGroupIterator(children); it != nullptr;) {
        VxrObjCfg *child = peekNode(it->element);
        if (child != nullptr && NysStringCmp(child->parentName, parent->name) != 0 &&
            child != node) {
          // Held while the child is in neither children list.
          vxrIntlAcquireObjCfg(child);
          // Removal yields the next entry, so the walk must not step forward again here.
          it = vxrIntlStringGroupIterRem(it);
          vxrIntlObjCfgAddChild(node, child);
          vxrIntlReleaseObjCfg(child);
        } else {
          it = vxrIntlStringGroupIterNext(it);
        }
      }
      vxrIntlObjCfgAddChild(parent, node);
      vxrIntlReleaseObjCfg(parent);
    }
  }
  NysMemoryFree(parentName);
  vxrIntlStringGroupAdd(g_names, node->name);
}

// Takes the node out and hands its children to its parent. The node is still read after leaving
// the map, so the caller needs its own reference throughout.
void vxrIntlLogMgrRemCfg(VxrObjCfg *node) {
  if (node == nullptr || !vxrIntlLogMgrHasCfg(node->name)) return;
  // Another node registered under the same name is left alone.
  if (peekNode(node->name) != node) return;
  vxrIntlStringToObjCfgMapRem(g_nodes, node->name);
  VxrObjCfg *parent = node->parentName != nullptr ? vxrIntlLogMgrGetCfg(node->parentName) : nullptr;
  vxrIntlObjCfgRemChild(parent, node);
  // Takes the first entry each time, because every turn removes it, until the list is empty.
  while (node->children != nullptr && node->children->first != nullptr) {
    VxrObjCfg *child = peekNode(node->children->first->element);
    vxrIntlAcquireObjCfg(child);
    vxrIntlStringGroupIterRem(node->children->first);
    if (child != nullptr && parent != nullptr) vxrIntlObjCfgAddChild(parent, child);
    vxrIntlReleaseObjCfg(child);
  }
  vxrIntlReleaseObjCfg(parent);
  vxrIntlStringGroupRem(g_names, node->name);
}

void vxrIntlLogMgrUpdateCfg(VxrObjCfg *node) {
  if (node == nullptr || peekNode(node->name) != node) return;
  // Keeps the node alive between its removal and its return to the registry.
  vxrIntlAcquireObjCfg(node);
  vxrIntlLogMgrRemCfg(node);
  vxrIntlLogMgrAddCfg(node);
  vxrIntlReleaseObjCfg(node);
}

int vxrIntlLogMgrApplyCfg(VxrObject *object, const char *name) {
  if (object == nullptr || isRoot(name)) return 0;
  return applyChain(object, name, 0);
}

int vxrLogMgrAddCfgFromFile(const char *objectName, const char *property, const char *value) {
  if (objectName == nullptr || property == nullptr || value == nullptr) return 0;
  if (*objectName == '\0' || *property == '\0') return 0;
  // Must be asked before the lookup below, which creates a missing node. Only a node made by this
  // call is marked as coming from the file; an existing one keeps its mark.
  bool existed = vxrIntlLogMgrHasCfg(objectName) == 1;
  VxrObjCfg *node = vxrIntlLogMgrGetCfg(objectName);
  if (node == nullptr) return 0;
  int stored = VxrSetMapProp(vxrFetchObjCfgPropMap(node), property, value);
  if (!existed) node->fromFile = 1;
  vxrIntlReleaseObjCfg(node);
  return stored;
}

// ---- Public forms ----

VxrObjCfg *VxrLogMgrGetCfg(const char *name) {
  return vxrUnderLock<VxrObjCfg *>(nullptr, [&] { return vxrIntlLogMgrGetCfg(name); });
}
int VxrLogMgrHasCfg(const char *name) {
  return vxrUnderLock<int>(0, [&] { return vxrIntlLogMgrHasCfg(name); });
}
void VxrLogMgrAddCfg(VxrObjCfg *node) {
  vxrUnderLockVoid([&] { vxrIntlLogMgrAddCfg(node); });
}
void VxrLogMgrRemCfg(VxrObjCfg *node) {
  vxrUnderLockVoid([&] { vxrIntlLogMgrRemCfg(node); });
}
void VxrLogMgrUpdateCfg(VxrObjCfg *node) {
  vxrUnderLockVoid([&] { vxrIntlLogMgrUpdateCfg(node); });
}
// The lock covers only fetching the first entry. The iterator points into the live list, so no
// node may be added or removed while it is walked.
VxrStringGroupIter VxrLogMgrConfigNames(void) {
  return vxrUnderLock<VxrStringGroupIter>(nullptr,
                                          [&] { return vxrIntlStringGroupIterator(g_names); });
}
int VxrLogMgrApplyCfg(VxrObject *object, const char *name) {
  return vxrUnderLock<int>(0, [&] { return vxrIntlLogMgrApplyCfg(object, name); });
}
