// The XML record formatter and the message ids that it, the problem-determination logger and the
// message-id filter read from bound message texts.
#include <cstring>
#include <strings.h>

#include "vexra/src/util/cxrvqid.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_formatter.h"
#include "vexra/src/vxr_i18msg.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_toolkit.h"
#include "vexra/src/vxr_xmlformatter.h"
#include "vexra/src/vxrmsg.h"

namespace {

// Keys written in places of their own, not as LogAttribs pairs.
constexpr const char *kOwnPlaceKeys[] = {
    "threadId", "correlationId",   "client",  "vxr_prop_srcfile",
    "vxr_prop_srcline", "vxr_prop_srcfunction", "server", "serverFormat",
    "product",  "component",       "productInstance", "processId",
};

// The flag each of the six properties sets, as an offset into the variables.
struct FlagProperty {
  const char *name;
  // A pointer to member, so one loop can write whichever flag the matching row names.
  unsigned char VxrPDXMLFormatterVars::*flag;
};
// A property listed here is handled wholly by the XML formatter; one that is not listed goes on to
// the basic formatter.
constexpr FlagProperty kFlagProperties[] = {
    {"singleComponent", &VxrPDXMLFormatterVars::singleComponent},
    {"singleProduct", &VxrPDXMLFormatterVars::singleProduct},
    {"singleProductId", &VxrPDXMLFormatterVars::singleProductId},
    {"singleServer", &VxrPDXMLFormatterVars::singleServer},
    {"forceAsMessage", &VxrPDXMLFormatterVars::forceAsMessage},
    {"forceAsTrace", &VxrPDXMLFormatterVars::forceAsTrace},
};

// NULL for a missing formatter and also for one whose variables were not allocated, so callers
// test the result before using it.
VxrPDXMLFormatterVars *xmlVars(VxrObject *formatter) {
  return formatter != nullptr ? static_cast<VxrPDXMLFormatterVars *>(formatter->vars) : nullptr;
}

// An element of escaped text on a line of its own: " <Name>TEXT</Name>\n".
void emitElement(CxStringBuff *out, const char *name, const char *text) {
  CxStringBuffAppendStr(out, " <");
  CxStringBuffAppendStr(out, name);
  CxStringBuffAppendStr(out, ">");
  vxrXMLAppendEscaped(out, text);
  CxStringBuffAppendStr(out, "</");
  CxStringBuffAppendStr(out, name);
  CxStringBuffAppendStr(out, ">\n");
}

// Writes the remaining properties as pairs inside one element. The opening tag waits for the first
// key that qualifies, so an event with only own-place keys produces no empty LogAttribs.
void emitAttributes(CxStringBuff *out, VxrEvent *event) {
  // Reads the map as it stands. A source place still pending in the event is not joined here, and
  // the vxr_prop_src keys would be skipped by the key test in any case.
  VxrStringToStringMap *props = event->props;
  bool any = false;
  for (auto node = props != nullptr ? props->first : nullptr; node != nullptr; node = node->next) {
    if (vxrPDXMLCheckKey(node->key)) continue;
    if (!any) CxStringBuffAppendStr(out, " <LogAttribs>");
    any = true;
    CxStringBuffAppendStr(out, "<Key>");
    vxrXMLAppendEscaped(out, node->key);
    CxStringBuffAppendStr(out, "</Key><Value>");
    vxrXMLAppendEscaped(out, node->value);
    CxStringBuffAppendStr(out, "</Value>");
  }
  if (any) CxStringBuffAppendStr(out, "</LogAttribs>\n");
}

}  // namespace

// The parsed 32-bit number is widened with its sign and then taken as unsigned: "42" stays 42,
// while "-1" becomes 18446744073709551615.
void vxrAppendUnsignedId(CxStringBuff *out, const char *text) {
  std::int64_t wide = vxrPropStrToInt32(text, nullptr);
  CxStringBuffAppendUInt64(out, static_cast<std::uint64_t>(wide));
}

// ---- Message ids ----

char *vxrPDXMLGetMessageID(const char *text) {
  if (text == nullptr) return nullptr;
  CxRVQID id = CxParseRVQID(text);
  // The caller owns the copy and frees it; NULL means that the text carries no id.
  return id.idLength > 0 ? NysStringDup(id.id) : nullptr;
}

// Binds the whole message text just to read its id, so it does this once per event and returns
// early when an id is already set.
void vxrPDXMLFormatterCacheMessageID(VxrObject *, VxrEvent *event) {
  if (event == nullptr || event->msgId != nullptr) return;
  char *text = VxrBindEventMsg(event, vxrIntlBindI18Msg);
  char *id = vxrPDXMLGetMessageID(text);
  // A text without id is recorded as "", which differs from NULL and so keeps later calls from
  // binding again. The formatter treats "" as no id.
  VxrSetEventMessageId(event, id != nullptr ? id : "");
  NysMemoryFree(id);
  NysMemoryFree(text);
}

// ---- Record pieces ----

int vxrPDXMLCheckKey(const char *key) {
  // A NULL key counts as not reserved; the other comparisons are exact, including case.
  if (key == nullptr) return 0;
  for (const char *own : kOwnPlaceKeys)
    if (std::strcmp(key, own) == 0) return 1;
  return 0;
}

// Called twice with opposite block values, so each piece lands in one place. With singleServer 1
// and singleProduct 0, block 1 writes the server ahead of the first record, and block 0 writes the
// product inside each record.
void vxrPDXMLEmitProductInfo(CxStringBuff *out, VxrEvent *event, const VxrPDXMLFormatterVars *vars,
                             int block) {
  // Brings block down to 0 or 1, the two values the flags hold, because the tests below compare
  // for equality.
  const unsigned char want = block ? 1 : 0;
  if (vars->singleServer == want) {
    VxrHeldEventProp server(event, "server");
    if (server) {
      VxrHeldEventProp format(event, "serverFormat");
      CxStringBuffAppendStr(out, " <Server Format=\"");
      vxrXMLAppendAttribute(out, format.str());
      CxStringBuffAppendStr(out, "\">");
      vxrXMLAppendEscaped(out, server.str());
      CxStringBuffAppendStr(out, "</Server>\n");
    }
  }
  // Mind the pairing: singleProduct governs the ProductId element, while singleProductId governs
  // ProductInstance.
  const struct {
    unsigned char flag;
    const char *key;
    const char *element;
  } rows[] = {
      {vars->singleProduct, "product", "ProductId"},
      {vars->singleComponent, "component", "Component"},
      {vars->singleProductId, "productInstance", "ProductInstance"},
  };
  for (const auto &row : rows) {
    if (row.flag != want) continue;
    VxrHeldEventProp value(event, row.key);
    if (value) emitElement(out, row.element, value.str());
  }
}

// Matches exact levels, not ranges: 4000 gives INFO but 4500 gives OTHER. FATAL shares the name
// ERROR.
void vxrPDXMLEmitLevel(CxStringBuff *out, std::int32_t level) {
  const char *name = "OTHER";
  switch (level) {
    case VXR_LEVEL_DEBUG_MAX: name = "MAX"; break;
    case VXR_LEVEL_DEBUG_MID: name = "MID"; break;
    case VXR_LEVEL_DEBUG_MIN: name = "MIN"; break;
    case VXR_LEVEL_INFO: name = "INFO"; break;
    case VXR_LEVEL_WARN: name = "WARN"; break;
    case VXR_LEVEL_ERROR:
    case VXR_LEVEL_FATAL: name = "ERROR"; break;
    default: break;
  }
  CxStringBuffAppendStr(out, name);
}

void vxrPDXMLEmitSource(CxStringBuff *out, VxrEvent *event, int traceRecord) {
  VxrHeldEventProp file(event, vxrSrcFileKey);
  // Without a file the function and line are not looked at. A trace still gets a placeholder
  // element, while a message gets none.
  if (!file) {
    if (traceRecord) CxStringBuffAppendStr(out, " <Source FileName=\"None\" Method=\"None\"/>\n");
    return;
  }
  CxStringBuffAppendStr(out, " <Source FileName=\"");
  vxrXMLAppendAttribute(out, file.str());
  VxrHeldEventProp function(event, vxrSrcFunctionKey);
  if (function) {
    // Each optional attribute first closes the quote of the one before it, and the last append
    // closes whichever came last. Reordering these pieces would break the quoting.
    CxStringBuffAppendStr(out, "\" Method=\"");
    vxrXMLAppendAttribute(out, function.str());
  }
  VxrHeldEventProp line(event, vxrSrcLineKey);
  if (line) {
    CxStringBuffAppendStr(out, "\" Line=\"");
    vxrAppendSourceLine(out, event, line.text);
  }
  CxStringBuffAppendStr(out, "\"/>\n");
}

void vxrPDXMLEmitTranslationInfo(CxStringBuff *out, VxrEvent *event) {
  // Must come before msg->parms is read: a logging call keeps its parameters inline and has no
  // list until one is asked for, so the loop below would find none.
  vxrSettleI18MsgParms(event->msg);
  const VxrI18Msg *msg = event->msg;
  CxStringBuffAppendStr(out, " <TranslationInfo Type=\"XPG4\" Catalog=\"");
  if (msg != nullptr) vxrXMLAppendAttribute(out, msg->catalog);
  CxStringBuffAppendStr(out, "\" MsgKey=\"");
  CxStringBuffAppendInt32(out, msg != nullptr ? msg->number : 0);
  CxStringBuffAppendStr(out, "\" SetId=\"");
  CxStringBuffAppendInt32(out, msg != nullptr ? msg->set : 0);
  CxStringBuffAppendStr(out, "\">");
  VxrParmList *parms = msg != nullptr ? msg->parms : nullptr;
  for (auto node = parms != nullptr ? parms->first : nullptr; node != nullptr; node = node->next) {
    // The converted text belongs to this loop and is freed once it has been appended.
    char *text = vxrParmToUTF8Str(nullptr, node->element);
    CxStringBuffAppendStr(out, "<Param><![CDATA[");
    vxrXMLAppendCData(out, text);
    CxStringBuffAppendStr(out, "]]></Param>");
    NysMemoryFree(text);
  }
  CxStringBuffAppendStr(out, "</TranslationInfo>\n");
}

// ---- Class operations ----

void *VxrPDXMLFormatterFAllocVars(void) {
  // Zeroed memory leaves all six flags off; only firstRecord starts at 1, so that the first record
  // brings the product block.
  auto *vars = static_cast<VxrPDXMLFormatterVars *>(NysMemoryCalloc(1, sizeof(VxrPDXMLFormatterVars)));
  if (vars != nullptr) vars->firstRecord = 1;
  return vars;
}

void VxrPDXMLFormatterFFreeVars(void *vars) { NysMemoryFree(vars); }

void VxrPDXMLFormatterFCfgChange(VxrObject *formatter, const char *property) {
  VxrPDXMLFormatterVars *vars = xmlVars(formatter);
  if (vars == nullptr || property == nullptr) return;
  for (const FlagProperty &row : kFlagProperties) {
    if (std::strcmp(property, row.name) != 0) continue;
    char *value = vxrIntlGetObjProp(formatter, property, nullptr);
    // Only "true", in either case, sets the flag. A missing property or another text such as "1"
    // clears it.
    vars->*row.flag = value != nullptr && strcasecmp(value, "true") == 0 ? 1 : 0;
    NysMemoryFree(value);
    return;
  }
  VxrBasicFormatterFCfgChange(formatter, property);
}

char *VxrPDXMLFormatterFGetHeader(VxrObject *formatter) {
  // No header text is returned; the call only arms the product block again, so that the next
  // record formatted starts with it.
  if (VxrPDXMLFormatterVars *vars = xmlVars(formatter)) vars->firstRecord = 1;
  return nullptr;
}

char *VxrPDXMLFormatterFGetTrailer(VxrObject *) { return nullptr; }

// Formats into a local buffer and hands its text to the caller. On failure nothing has been
// appended, since vxrPDXMLFormatterFormatInto returns false only before its first write.
char *VxrPDXMLFormatterFFormat(VxrObject *formatter, VxrEvent *event) {
  CxStringBuff record{};
  return vxrPDXMLFormatterFormatInto(formatter, event, &record) ? CxStringBuffTakeStr(&record) : nullptr;
}

bool vxrPDXMLFormatterFormatInto(VxrObject *formatter, VxrEvent *event, CxStringBuff *record) {
  VxrPDXMLFormatterVars *vars = xmlVars(formatter);
  if (vars == nullptr || event == nullptr) return false;
  CxStringBuff &out = *record;
  // The shared product pieces come from the event that happens to be first and stand before its
  // Message or Trace element. The flag is cleared even if that event had none of them.
  if (vars->firstRecord == 1) {
    vxrPDXMLEmitProductInfo(&out, event, vars, 1);
    vars->firstRecord = 0;
  }
  // With both force flags equal, on or off, the event's own kind decides. If just one is set it
  // wins: forceAsTrace alone makes a message event a Trace.
  const bool message = vars->forceAsMessage == vars->forceAsTrace ? event->isMessage != 0
                                                                  : vars->forceAsMessage != 0;
  const std::int32_t level = event->level;
  // The locale has to be set before the text is bound below, or the binding would not see it.
  if (formatter->locale != nullptr) vxrSetEventLocale(event, formatter->locale);
  CxThreadBuff bound;
  vxrBindEventMsgInto(event, vxrIntlBindI18Msg, bound.get());
  // Points into the buffer held by bound, which must stay alive until the text is written to
  // LogText.
  const char *text = bound.get()->data;

  if (message) {
    char *parsed = nullptr;
    const char *id = event->msgId;
    // id may borrow from the event or point at parsed. Only parsed is owned here, and it is freed
    // after id has been appended.
    if (id == nullptr || *id == '\0') id = parsed = vxrPDXMLGetMessageID(text);
    if (id == nullptr || *id == '\0') id = "None";
    CxStringBuffAppendStr(&out, "<Message Id=\"");
    vxrXMLAppendAttribute(&out, id);
    NysMemoryFree(parsed);
    // An unset level leaves the Severity attribute out; the append after this block closes the
    // quote in both cases.
    if (level != VXR_LEVEL_UNSET) {
      CxStringBuffAppendStr(&out, "\" Severity=\"");
      vxrPDXMLEmitLevel(&out, level);
    }
    CxStringBuffAppendStr(&out, "\">\n");
  } else if (level == VXR_LEVEL_UNSET) {
    CxStringBuffAppendStr(&out, "<Trace>\n");
  } else {
    CxStringBuffAppendStr(&out, "<Trace Level=\"");
    vxrPDXMLEmitLevel(&out, level);
    CxStringBuffAppendStr(&out, "\">\n");
  }

  CxStringBuffAppendStr(&out, " <Time Millis=\"");
  CxStringBuffAppendInt64(&out, event->time);
  CxStringBuffAppendStr(&out, "\">");
  char date[VXR_DATE_TEXT_SIZE];
  if (vxrFormatDateText(formatter, event->time, date)) {
    // The default form is digits and "-:.+ " only; a configured one may hold anything.
    if (formatter->dateTimeFormat == nullptr) CxStringBuffAppendStr(&out, date);
    else vxrXMLAppendEscaped(&out, date);
  } else {
    vxrIntlLogVA(VXR_LEVEL_ERROR, VXRMSG_OUT_OF_MEMORY, vxrMsgText(VXRMSG_OUT_OF_MEMORY), 0);
  }
  CxStringBuffAppendStr(&out, "</Time>\n");

  vxrPDXMLEmitProductInfo(&out, event, vars, 0);
  CxStringBuffAppendStr(&out, " <LogText><![CDATA[");
  vxrXMLAppendCData(&out, text);
  CxStringBuffAppendStr(&out, "]]></LogText>\n");
  emitAttributes(&out, event);
  vxrPDXMLEmitSource(&out, event, message ? 0 : 1);
  if (message) {
    // Only messages carry catalogue details; traces carry thread and process instead.
    vxrPDXMLEmitTranslationInfo(&out, event);
  } else {
    VxrHeldEventProp thread(event, "threadId");
    if (thread) {
      CxStringBuffAppendStr(&out, " <Thread>");
      vxrAppendUnsignedId(&out, thread.text);
      CxStringBuffAppendStr(&out, "</Thread>\n");
    }
    VxrHeldEventProp process(event, "processId");
    if (process) {
      CxStringBuffAppendStr(&out, " <Process>");
      // Printed signed, unlike the thread id above: "-1" stays -1.
      CxStringBuffAppendInt32(&out, vxrPropStrToInt32(process.text, nullptr));
      CxStringBuffAppendStr(&out, "</Process>\n");
    }
  }
  VxrHeldEventProp correlation(event, "correlationId");
  if (correlation) emitElement(&out, "CorrelationId", correlation.str());
  VxrHeldEventProp client(event, "client");
  if (client) emitElement(&out, "Principal", client.str());
  CxStringBuffAppendStr(&out, message ? "</Message>\n" : "</Trace>\n");
  return true;
}
