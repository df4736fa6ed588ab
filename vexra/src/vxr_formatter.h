// The basic one-line formatter and the date text that every formatter shares.
#pragma once

#include <cstdint>

#include "vexra/src/vxr_types.h"

struct CxStringBuff;

void VxrBasicFormatterFCfgChange(VxrObject *formatter, const char *property);
char *VxrBasicFormatterFFormat(VxrObject *formatter, VxrEvent *event);
// The record that FFormat gives, appended to line; false where FFormat gives NULL. The three
// built-in formatters have one each, so that a handler builds a record without a string of its
// own (vxrFormatIntoOf finds it for a class's FFormat, NULL for any other FFormat).
bool vxrBasicFormatterFormatInto(VxrObject *formatter, VxrEvent *event, CxStringBuff *line);
bool vxrPDXMLFormatterFormatInto(VxrObject *formatter, VxrEvent *event, CxStringBuff *line);
bool vxrPernTraceFormatterFormatInto(VxrObject *formatter, VxrEvent *event, CxStringBuff *line);
// Appends the number of a source-line property: the int32 its text starts with, or the call's
// own decimal text as it is (the same bytes, not read back).
void vxrAppendSourceLine(CxStringBuff *out, const VxrEvent *event, const char *text);
using VxrFFormatInto = bool (*)(VxrObject *formatter, VxrEvent *event, CxStringBuff *line);
VxrFFormatInto vxrFormatIntoOf(VxrFFormat format);
char *VxrBasicFormatterFGetHeader(VxrObject *formatter);
char *VxrBasicFormatterFGetTrailer(VxrObject *formatter);
// The date text of a time in milliseconds (new UTF-8 string): the formatter's dateTimeFormat, or
// "YYYY-MM-DD hh:mm:ss.mmm+hh:mm" in local time.
char *VxrBasicFormatterFormatDate(VxrObject *formatter, std::int64_t millis);
// The same text into text (VXR_DATE_TEXT_SIZE bytes), for formatters that copy it into a record
// at once; false where VxrBasicFormatterFormatDate answers NULL for want of a local time.
bool vxrFormatDateText(VxrObject *formatter, std::int64_t millis, char *text);
