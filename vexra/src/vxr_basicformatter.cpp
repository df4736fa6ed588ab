// The basic one-line formatter and the date text shared by every formatter.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "vexra/src/util/cxprocess.h"
#include "vexra/src/util/cxstringbuff.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_formatter.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_toolkit.h"

#include "lqs/lqs_codeset.h"
#include "lqs/lqs_locale.h"
#include "lqs/lqs_util.h"

namespace {

// Event properties of the basic line, in this order.
constexpr const char *kLineProperties[] = {
    vxrSrcFileKey, vxrSrcFunctionKey, vxrSrcLineKey, "organization",
    "product",          "component",            "client",           "server",
};

// The default date text of the last second written on this thread, without its milliseconds:
// records come many to a second, and the broken-down time is the same for all of them.
struct SecondText {
  bool valid = false;
  std::int64_t second = 0;
  std::uint32_t zone = 0;
  std::string date;    // "2007-07-23 12:03:07"
  std::string offset;  // "+00:00"
};

// The date and zone texts of a second, or false when it has no local time.
bool secondText(std::int64_t seconds, SecondText *out) {
  std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return false;
  char date[VXR_DATE_BUFFER_SIZE];
  if (std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local) == 0) return false;
  // The zone offset comes with the broken-down time, daylight saving included.
  long offset = local.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "%c%02ld:%02ld", sign, offset / 3600, (offset / 60) % 60);
  out->date = date;
  out->offset = suffix;
  return true;
}

void replaceText(char **slot, char *text) {
  NysMemoryFree(*slot);
  *slot = text;
}

}  // namespace

void VxrBasicFormatterFCfgChange(VxrObject *formatter, const char *property) {
  if (formatter == nullptr || property == nullptr) return;
  CxSystemReloadTimeZone();
  if (std::strcmp(property, "separator") == 0) {
    replaceText(&formatter->separator, vxrIntlGetObjProp(formatter, property, nullptr));
  } else if (std::strcmp(property, "dateTimeFormat") == 0) {
    replaceText(&formatter->dateTimeFormat, vxrIntlGetObjProp(formatter, property, nullptr));
  } else if (std::strcmp(property, "locale") == 0) {
    char *value = vxrIntlGetObjProp(formatter, property, nullptr);
    lqs_loc_free(formatter->locale);
    formatter->locale = lqs_loc_new(value);
    NysMemoryFree(value);
  } else {
    VxrBasicObjectFCfgChange(formatter, property);
  }
}

bool vxrFormatDateText(VxrObject *formatter, std::int64_t millis, char *text) {
  // Floor division keeps the milliseconds in 0..999 also before 1970.
  std::int64_t seconds = millis / 1000;
  std::int64_t ms = millis % 1000;
  if (ms < 0) {
    ms += 1000;
    --seconds;
  }
  // The zone was read when the toolkit opened or was configured last (re-reading it for every
  // record costs a look at the zone file each time).
  if (formatter != nullptr && formatter->dateTimeFormat != nullptr) {
    std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) return false;
    char local8[VXR_DATE_BUFFER_SIZE];
    local8[0] = text[0] = '\0';
    std::size_t n = lqs_strftime(nullptr, nullptr, local8, sizeof local8, formatter->dateTimeFormat, &local);
    if (n > 0) {
      lqs_to_utf8(nullptr, local8, -1, text, VXR_DATE_BUFFER_SIZE);
      text[VXR_DATE_BUFFER_SIZE - 1] = '\0';
    }
    return true;
  }
  SecondText *kept = cxThreadState<SecondText>();
  SecondText own;
  SecondText &last = kept != nullptr ? *kept : own;
  const std::uint32_t zone = CxSystemTimeZoneGeneration();
  if (!last.valid || last.second != seconds || last.zone != zone) {
    last.valid = false;
    if (!secondText(seconds, &last)) return false;
    last.second = seconds;
    last.zone = zone;
    last.valid = true;
  }
  // The date is shorter than VXR_DATE_BUFFER_SIZE and the offset than 32 bytes; formatting
  // them with printf for each record would cost more than the rest of the date.
  char *out = text;
  std::memcpy(out, last.date.data(), last.date.size());
  out += last.date.size();
  *out++ = '.';
  *out++ = static_cast<char>('0' + ms / 100);
  *out++ = static_cast<char>('0' + ms / 10 % 10);
  *out++ = static_cast<char>('0' + ms % 10);
  std::memcpy(out, last.offset.c_str(), last.offset.size() + 1);
  return true;
}

char *VxrBasicFormatterFormatDate(VxrObject *formatter, std::int64_t millis) {
  char text[VXR_DATE_TEXT_SIZE];
  return vxrFormatDateText(formatter, millis, text) ? NysStringDup(text) : nullptr;
}

void vxrAppendSourceLine(CxStringBuff *out, const VxrEvent *event, const char *text) {
  if (event != nullptr && text == event->srcLine) CxStringBuffAppendStr(out, text);
  else CxStringBuffAppendInt32(out, vxrPropStrToInt32(text, nullptr));
}

bool vxrBasicFormatterFormatInto(VxrObject *formatter, VxrEvent *event, CxStringBuff *line) {
  if (formatter == nullptr || event == nullptr || formatter->cls == nullptr) return false;
  if (formatter->cls->kind != VXR_KIND_FORMATTER || formatter->cls->bind == nullptr) return false;
  const char *separator = formatter->separator != nullptr ? formatter->separator : " ";
  char date[VXR_DATE_TEXT_SIZE];
  CxStringBuffAppendStr(line, vxrFormatDateText(formatter, event->time, date) ? date : "");
  CxStringBuffAppendStr(line, separator);
  for (const char *key : kLineProperties) {
    const char *value = vxrPeekEventProp(event, key);
    if (value != nullptr) {
      if (key == vxrSrcLineKey) {
        vxrAppendSourceLine(line, event, value);
      } else {
        CxStringBuffAppendStr(line, value);
      }
      CxStringBuffAppendStr(line, separator);
    }
  }
  if (formatter->locale != nullptr) vxrSetEventLocale(event, formatter->locale);
  vxrBindEventMsgInto(event, formatter->cls->bind, line);
  CxStringBuffAppendStr(line, "\n");
  return true;
}

char *VxrBasicFormatterFFormat(VxrObject *formatter, VxrEvent *event) {
  CxStringBuff line{};
  return vxrBasicFormatterFormatInto(formatter, event, &line) ? CxStringBuffTakeStr(&line) : nullptr;
}

char *VxrBasicFormatterFGetHeader(VxrObject *) { return nullptr; }

char *VxrBasicFormatterFGetTrailer(VxrObject *) { return nullptr; }
