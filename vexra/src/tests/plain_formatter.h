// A formatter class for handler tests: the bound text and a line feed, optionally with the
// header "H\n" and the trailer "T\n".
#pragma once

#include "vexra/src/util/cxstringbuff.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_i18msg.h"
#include "vexra/src/vxr_toolkit.h"

namespace vxrtest {

inline char *plainFormat(VxrObject *, VxrEvent *event) {
  CxStringBuff out{};
  char *text = VxrBindEventMsg(event, vxrIntlBindI18Msg);
  CxStringBuffAppendStr(&out, text != nullptr ? text : "");
  CxStringBuffAppendStr(&out, "\n");
  NysMemoryFree(text);
  return CxStringBuffTakeStr(&out);
}
inline char *plainHeader(VxrObject *) { return NysStringDup("H\n"); }
inline char *plainTrailer(VxrObject *) { return NysStringDup("T\n"); }

// Registers the class "plain" (with or without header and trailer) and gives its object
// "plainFormatter", one reference for the caller.
inline VxrObject *plainFormatter(bool framed) {
  VxrAddFormatterClass("plain", nullptr, nullptr, nullptr, nullptr, plainFormat,
                       framed ? plainHeader : nullptr, framed ? plainTrailer : nullptr, nullptr);
  return VxrGetObject("plainFormatter", "plain");
}

}  // namespace vxrtest
