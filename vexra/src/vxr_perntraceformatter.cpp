// The one-line trace formatter: date, level, host, process and thread, source, message id and
// text separated by " - ", after a record-separator character.
#include <cstring>

#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_formatter.h"
#include "vexra/src/vxr_i18msg.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_xmlformatter.h"

namespace {

constexpr char kRecordSeparator = '\x1E';
constexpr const char *kFieldSeparator = " - ";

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
  if (formatter == nullptr || event == nullptr) return nullptr;
  CxStringBuff out{};
  CxStringBuffAppendChar(&out, kRecordSeparator);
  CxStringBuffAppendChar(&out, '[');
  char date[VXR_DATE_TEXT_SIZE];
  CxStringBuffAppendStr(&out, vxrFormatDateText(formatter, event->time, date) ? date : "");
  CxStringBuffAppendChar(&out, ']');

  CxStringBuffAppendStr(&out, kFieldSeparator);
  CxStringBuffAppendStr(&out, levelWord(event->level));

  CxStringBuffAppendStr(&out, kFieldSeparator);
  VxrHeldEventProp server(event, "server");
  if (server && server.text != nullptr) {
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
  if (process && thread) CxStringBuffAppendChar(&out, ':');
  if (thread) {
    CxStringBuffAppendChar(&out, 't');
    vxrAppendUnsignedId(&out, thread.text);
  }

  CxStringBuffAppendStr(&out, kFieldSeparator);
  VxrHeldEventProp file(event, "vxr_prop_srcfile");
  VxrHeldEventProp function(event, "vxr_prop_srcfunction");
  VxrHeldEventProp line(event, "vxr_prop_srcline");
  if (file) CxStringBuffAppendStr(&out, file.text);
  if (file && function) CxStringBuffAppendChar(&out, ':');
  if (function) CxStringBuffAppendStr(&out, function.text);
  if (line) {
    CxStringBuffAppendChar(&out, '(');
    CxStringBuffAppendInt32(&out, vxrPropStrToInt32(line.text, nullptr));
    CxStringBuffAppendChar(&out, ')');
  }

  if (formatter->locale != nullptr) vxrSetEventLocale(event, formatter->locale);
  char *text = VxrBindEventMsg(event, vxrIntlBindI18Msg);
  CxStringBuffAppendStr(&out, kFieldSeparator);
  if (event->msgId != nullptr && *event->msgId != '\0') {
    CxStringBuffAppendStr(&out, event->msgId);
  } else {
    char *id = vxrPDXMLGetMessageID(text);
    if (id != nullptr) CxStringBuffAppendStr(&out, id);
    NysMemoryFree(id);
  }
  CxStringBuffAppendStr(&out, kFieldSeparator);
  if (text != nullptr) CxStringBuffAppendStr(&out, text);
  NysMemoryFree(text);
  CxStringBuffAppendChar(&out, '\n');
  return CxStringBuffTakeStr(&out);
}
