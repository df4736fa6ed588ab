// The XML record formatter, the one-line trace formatter and the message-id helpers that the
// problem-determination logger and the message-id filter share with them.
#pragma once

#include "vexra/src/util/cxstringbuff.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_types.h"

// An event property (the event's own text, not a copy) looked at while a record is built.
struct VxrHeldEventProp {
  const char *text = nullptr;
  unsigned char found = 0;
  VxrHeldEventProp(const VxrEvent *event, const char *key) {
    text = vxrPeekEventProp(event, key);
    found = text != nullptr ? 1 : 0;
  }
  VxrHeldEventProp(const VxrHeldEventProp &) = delete;
  VxrHeldEventProp &operator=(const VxrHeldEventProp &) = delete;
  explicit operator bool() const { return found != 0; }
  const char *str() const { return text != nullptr ? text : ""; }
};

// Appends the unsigned decimal of the sign-extended 32-bit value of a process or thread id text.
void vxrAppendUnsignedId(CxStringBuff *out, const char *text);

// Class variables of an XML formatter, one byte each in this order.
struct VxrPDXMLFormatterVars {
  unsigned char firstRecord;
  unsigned char singleComponent;
  unsigned char singleProduct;
  unsigned char singleProductId;
  unsigned char singleServer;
  unsigned char forceAsMessage;
  unsigned char forceAsTrace;
};

void *VxrPDXMLFormatterFAllocVars(void);
void VxrPDXMLFormatterFFreeVars(void *vars);
void VxrPDXMLFormatterFCfgChange(VxrObject *formatter, const char *property);
char *VxrPDXMLFormatterFFormat(VxrObject *formatter, VxrEvent *event);
char *VxrPDXMLFormatterFGetHeader(VxrObject *formatter);
char *VxrPDXMLFormatterFGetTrailer(VxrObject *formatter);

char *VxrPernTraceFormatterFFormat(VxrObject *formatter, VxrEvent *event);

// Makes sure the event carries a message id (the empty text when its bound text has none).
void vxrPDXMLFormatterCacheMessageID(VxrObject *formatter, VxrEvent *event);
// A new copy of the message id at the start of the text, or NULL.
char *vxrPDXMLGetMessageID(const char *text);
// 1 for the event property keys that have their own place in the record (not a LogAttribs pair).
int vxrPDXMLCheckKey(const char *key);
void vxrPDXMLEmitProductInfo(CxStringBuff *out, VxrEvent *event, const VxrPDXMLFormatterVars *vars,
                             int block);
void vxrPDXMLEmitLevel(CxStringBuff *out, std::int32_t level);
void vxrPDXMLEmitSource(CxStringBuff *out, VxrEvent *event, int traceRecord);
void vxrPDXMLEmitTranslationInfo(CxStringBuff *out, VxrEvent *event);

// Text made safe for XML: escaped for attribute and element content, or kept whole inside a
// CDATA section. Bytes that XML cannot carry (control characters, broken UTF-8) become '?'.
void vxrXMLAppendEscaped(CxStringBuff *out, const char *text);
// As vxrXMLAppendEscaped, for a value between the quotes of an attribute.
void vxrXMLAppendAttribute(CxStringBuff *out, const char *text);
void vxrXMLAppendCData(CxStringBuff *out, const char *text);
