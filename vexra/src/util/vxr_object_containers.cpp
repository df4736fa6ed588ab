// The container members of the toolkit's own records, made from the templates (built into the core).
#include "vexra/src/util/vxr_object_containers.h"

VxrObjClass *vxrReturnObjClass(VxrObjClass *objClass) { return objClass; }

void vxrIgnoreObjClass(VxrObjClass *) {}

VXR_GROUP_DEFINE(ListenerGroup, vxr_detail::ObjectTraits)
VXR_LIST_DEFINE(ParmList, vxr_detail::ParmTraits)
VXR_MAP_DEFINE(StringToObjCfgMap, vxr_detail::ObjCfgTraits)
VXR_MAP_DEFINE(StringToObjClassMap, vxr_detail::ObjClassTraits)
VXR_MAP_DEFINE(StringToObjMap, vxr_detail::ObjectTraits)
