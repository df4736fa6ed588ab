// The basic one-line formatter and the date text that every formatter shares.
#pragma once

#include <cstdint>

#include "vexra/src/vxr_types.h"

void VxrBasicFormatterFCfgChange(VxrObject *formatter, const char *property);
char *VxrBasicFormatterFFormat(VxrObject *formatter, VxrEvent *event);
char *VxrBasicFormatterFGetHeader(VxrObject *formatter);
char *VxrBasicFormatterFGetTrailer(VxrObject *formatter);
// The date text of a time in milliseconds (new UTF-8 string): the formatter's dateTimeFormat, or
// "YYYY-MM-DD hh:mm:ss.mmm+hh:mm" in local time.
char *VxrBasicFormatterFormatDate(VxrObject *formatter, std::int64_t millis);
// The same text into text (VXR_DATE_TEXT_SIZE bytes), for formatters that copy it into a record
// at once; false where VxrBasicFormatterFormatDate answers NULL for want of a local time.
bool vxrFormatDateText(VxrObject *formatter, std::int64_t millis, char *text);
