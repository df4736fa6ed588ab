// The failure-capture extension's messages written through the library's error logger.
#include <cstdarg>

#include "vexra/src/vffdcmsg.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_toolkit.h"

// Callers end the variable arguments with 0, after pairs of a VXR_PARM type and its value; the
// catalog and message set are fixed here.
void vffdcIntlLogVA(std::int32_t level, std::int32_t key, const char *defaultText, ...) {
  va_list args;
  va_start(args, defaultText);
  vxrIntlLogCatalogVA(level, VFFDCMSG_CATALOG, VFFDC_MSG_SET, key, defaultText, args);
  va_end(args);
}

void *vxrFFDCCheckPtr(void *pointer) {
  if (pointer == nullptr)
    vffdcIntlLogVA(VXR_LEVEL_ERROR, VFFDCMSG_OUT_OF_MEMORY, vffdcMsgText(VFFDCMSG_OUT_OF_MEMORY),
                   0);
  // Null comes back unchanged after the message, so callers still test the result.
  return pointer;
}

VxrObject *vxrFFDCLogger(void) { return vxrToolkitLogger(); }
