// The one-line trace formatter: date, level, host, process and thread, source, message id and
// text separated by " - ", after a record-separator character.
#include <cstring>

#include "vexra/src/util/cxstringbuff.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_formatter.h"
#include "vexra/src/vxr_i18msg.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_xmlformatter.h"

namespace {

// Builds one record by appending fields in a fixed order to a buffer that the caller supplies. A
// separator is written whether or not its field has a value, so a missing host or source leaves an
// empty field and the later ones keep their position. The event is not only read: its message is
// bound on the way, and the formatter's locale may be set on it first.
constexpr char kRecordSeparator = '\x1E';
constexpr const char *kFieldSeparator = " - ";

// Each word is five characters wide, padded with blanks, so that the columns line up. Levels are
// matched exactly; a value between two named levels gives "OTHER".
const char *levelWord(std::int32_t level) {
  switch (level) {
    case VXR_LEVEL_DEBUG_MAX: return " MAX ";
    case VXR_LEVEL_DEBUG_MID: return " MID ";
    case VXR_LEVEL_DEBUG_MIN: return " MIN ";
    case VXR_LEVEL_INFO: return "INFO ";
    case VXR_LEVEL_WARN: return "WARN ";
    case VXR_LEVEL_ERROR:
    case VXR_LEVEL_FATAL: return "ERROR";
    default: return "OTHER";
  }
}

}  // namespace

char *VxrPernTraceFormatterFFormat(VxrObject *formatter, VxrEvent *event) {
  CxStringBuff line{};
  // A false result comes before the first append, so the local buffer then holds nothing to
  // discard.
  return vxrPernTraceFormatterFormatInto(formatter, event, &line) ? CxStringBuffTakeStr(&line) : nullptr;
}

bool vxrPernTraceFormatterFormatInto(VxrObject *formatter, VxrEvent *event, CxStringBuff *record) {
  if (formatter == nullptr || event == nullptr) return false;
  CxStringBuff &out = *record;
  CxStringBuffAppendChar(&out, kRecordSeparator);
  CxStringBuffAppendChar(&out, '[');
  char date[VXR_DATE_TEXT_SIZE];
  // A date that cannot be formatted leaves "[]" in the record.
  CxStringBuffAppendStr(&out, vxrFormatDateText(formatter, event->time, date) ? date : "");
  CxStringBuffAppendChar(&out, ']');

  CxStringBuffAppendStr(&out, kFieldSeparator);
  CxStringBuffAppendStr(&out, levelWord(event->level));

  CxStringBuffAppendStr(&out, kFieldSeparator);
  VxrHeldEventProp server(event, "server");
  if (server && server.text != nullptr) {
    // Only the part before the first dot is written: "alpha.beta.gamma" passes a length of 5 and
    // gives "alpha". Without a dot the length passed is -1.
    const char *dot = std::strchr(server.text, '.');
    CxStringBuffAppendStrN(&out, server.text,
                           dot != nullptr ? static_cast<std::int32_t>(dot - server.text) : -1);
  }

  CxStringBuffAppendStr(&out, kFieldSeparator);
  VxrHeldEventProp process(event, "processId");
  VxrHeldEventProp thread(event, "threadId");
  if (process) {
    CxStringBuffAppendChar(&out, 'p');
    vxrAppendUnsignedId(&out, process.text);
  }
  // The colon needs both ids: "p12:t34" with both, "p12" or "t34" with one.
  if (process && thread) CxStringBuffAppendChar(&out, ':');
  if (thread) {
    CxStringBuffAppendChar(&out, 't');
    vxrAppendUnsignedId(&out, thread.text);
  }

  CxStringBuffAppendStr(&out, kFieldSeparator);
  VxrHeldEventProp file(event, vxrSrcFileKey);
  VxrHeldEventProp function(event, vxrSrcFunctionKey);
  VxrHeldEventProp line(event, vxrSrcLineKey);
  // File, function and line are independent of each other: all three give "main.c:run(42)", a line
  // alone gives "(42)".
  if (file) CxStringBuffAppendStr(&out, file.text);
  if (file && function) CxStringBuffAppendChar(&out, ':');
  if (function) CxStringBuffAppendStr(&out, function.text);
  if (line) {
    CxStringBuffAppendChar(&out, '(');
    vxrAppendSourceLine(&out, event, line.text);
    CxStringBuffAppendChar(&out, ')');
  }

  // Has to come before the binding below, which produces the text from the event.
  if (formatter->locale != nullptr) vxrSetEventLocale(event, formatter->locale);
  // The text comes last, but its message id before it.
  CxThreadBuff bound;
  vxrBindEventMsgInto(event, vxrIntlBindI18Msg, bound.get());
  // Points into the bound buffer, so it is usable only while that lives, and it may be NULL.
  const char *text = bound.get()->data;
  CxStringBuffAppendStr(&out, kFieldSeparator);
  if (event->msgId != nullptr && *event->msgId != '\0') {
    CxStringBuffAppendStr(&out, event->msgId);
  } else {
    // An event without an id of its own gets one taken from its text; that string is ours to free.
    char *id = vxrPDXMLGetMessageID(text);
    if (id != nullptr) CxStringBuffAppendStr(&out, id);
    NysMemoryFree(id);
  }
  CxStringBuffAppendStr(&out, kFieldSeparator);
  if (text != nullptr) cxStringBuffAppendBytes(&out, text, bound.get()->length);
  CxStringBuffAppendChar(&out, '\n');
  return true;
}
