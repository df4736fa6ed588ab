// The container members whose elements are the toolkit's own records: VxrListenerGroup (logging
// objects, by identity), VxrParmList (typed parameters), VxrStringToObjCfgMap (configuration
// nodes), VxrStringToObjClassMap (classes, not counted) and VxrStringToObjMap (logging objects).
// The element operations below are the toolkit core's; these members are compiled into it.
#pragma once

#include "vexra/src/util/vxr_container_members.h"

struct VxrObject;
struct VxrObjCfg;
struct VxrObjClass;
struct VxrParm;

// Provided by the toolkit core.
VxrObject *vxrIntlAcquireObject(VxrObject *object);  // one more reference, the same object
void vxrIntlReleaseObject(VxrObject *object);
int VxrAreObjectsEqual(VxrObject *a, VxrObject *b);  // 1 for the same object
VxrObjCfg *vxrIntlAcquireObjCfg(VxrObjCfg *cfg);
void vxrIntlReleaseObjCfg(VxrObjCfg *cfg);
VxrParm *VxrCopyParm(const VxrParm *parm);  // NULL without memory
void VxrFreeParm(VxrParm *parm);
int VxrCmpParms(const VxrParm *a, const VxrParm *b);  // 1 when equal

// The class map's element functions: classes are handed around as they are.
VxrObjClass *vxrReturnObjClass(VxrObjClass *objClass);
void vxrIgnoreObjClass(VxrObjClass *objClass);

namespace vxr_detail {
struct ObjectTraits {
  using Stored = VxrObject *;
  using In = VxrObject *;
  static VxrObject *takeIn(VxrObject *o) { return vxrIntlAcquireObject(o); }
  static VxrObject *giveOut(VxrObject *o) { return vxrIntlAcquireObject(o); }
  static void release(VxrObject *o) { vxrIntlReleaseObject(o); }
  static bool equal(VxrObject *a, VxrObject *b) { return VxrAreObjectsEqual(a, b) == 1; }
};

struct ObjCfgTraits {
  using Stored = VxrObjCfg *;
  using In = VxrObjCfg *;
  static VxrObjCfg *takeIn(VxrObjCfg *c) { return vxrIntlAcquireObjCfg(c); }
  static VxrObjCfg *giveOut(VxrObjCfg *c) { return vxrIntlAcquireObjCfg(c); }
  static void release(VxrObjCfg *c) { vxrIntlReleaseObjCfg(c); }
};

struct ObjClassTraits {
  using Stored = VxrObjClass *;
  using In = VxrObjClass *;
  static VxrObjClass *takeIn(VxrObjClass *c) { return vxrReturnObjClass(c); }
  static VxrObjClass *giveOut(VxrObjClass *c) { return c; }
  static void release(VxrObjClass *c) { vxrIgnoreObjClass(c); }
};

struct ParmTraits {
  using Stored = VxrParm *;
  using In = const VxrParm *;
  static VxrParm *takeIn(const VxrParm *p) { return VxrCopyParm(p); }
  static VxrParm *giveOut(VxrParm *p) { return VxrCopyParm(p); }
  static void release(VxrParm *p) { VxrFreeParm(p); }
  static bool equal(const VxrParm *a, const VxrParm *b) { return VxrCmpParms(a, b) == 1; }
};
}  // namespace vxr_detail

VXR_GROUP_DECLARE(ListenerGroup, vxr_detail::ObjectTraits)
VXR_LIST_DECLARE(ParmList, vxr_detail::ParmTraits)
VXR_MAP_DECLARE(StringToObjCfgMap, vxr_detail::ObjCfgTraits)
VXR_MAP_DECLARE(StringToObjClassMap, vxr_detail::ObjClassTraits)
VXR_MAP_DECLARE(StringToObjMap, vxr_detail::ObjectTraits)
