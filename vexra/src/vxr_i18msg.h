// Catalogue messages of the logging toolkit: typed parameters, binding to text through the
// catalogues, and the toolkit's use of the internationalisation library.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vexra/src/vxr_types.h"

struct CxStringBuff;

// Messages. The public forms take the API lock; the vxrIntl twins expect it held.
VxrI18Msg *VxrAllocI18Msg(const char *catalog, std::int32_t set, std::int32_t number,
                          const char *defaultText);
// Frees what the message owns and leaves it all zero (the message itself stays).
void vxrIntlClearI18Msg(VxrI18Msg *message);
VxrI18Msg *vxrIntlAllocI18Msg(const char *catalog, std::int32_t set, std::int32_t number,
                              const char *defaultText);
VxrI18Msg *VxrCopyI18Msg(const VxrI18Msg *message);
VxrI18Msg *vxrIntlCopyI18Msg(const VxrI18Msg *message);
void VxrFreeI18Msg(VxrI18Msg *message);
void vxrIntlFreeI18Msg(VxrI18Msg *message);

// Appending parameters (types 501, 506, 502, 503, 504, 505, 507); the twins answer 1 or 0.
void VxrAddI18MsgParmBool(VxrI18Msg *message, unsigned char value);
void VxrAddI18MsgParmChar(VxrI18Msg *message, char value);
void VxrAddI18MsgParmInt(VxrI18Msg *message, std::int32_t value);
void VxrAddI18MsgParmLong(VxrI18Msg *message, std::int32_t value);
void VxrAddI18MsgParmFloat(VxrI18Msg *message, float value);
void VxrAddI18MsgParmDouble(VxrI18Msg *message, double value);
void VxrAddI18MsgParmString(VxrI18Msg *message, const char *value);
int vxrIntlAddI18MsgParmBool(VxrI18Msg *message, unsigned char value);
int vxrIntlAddI18MsgParmChar(VxrI18Msg *message, char value);
int vxrIntlAddI18MsgParmInt(VxrI18Msg *message, std::int32_t value);
int vxrIntlAddI18MsgParmLong(VxrI18Msg *message, std::int32_t value);
int vxrIntlAddI18MsgParmFloat(VxrI18Msg *message, float value);
int vxrIntlAddI18MsgParmDouble(VxrI18Msg *message, double value);
int vxrIntlAddI18MsgParmString(VxrI18Msg *message, const char *value);
// Appends a copy of a parameter (any type); 1 or 0.
int vxrIntlAddI18MsgParm(VxrI18Msg *message, const VxrParm *parm);

// The bound text as a new string (NysMemoryFree), or NULL.
char *VxrBindI18Msg(VxrI18Msg *message);
char *vxrIntlBindI18Msg(VxrI18Msg *message);
// Appends the same text as vxrIntlBindI18Msg gives, without a string of its own.
void vxrIntlBindI18MsgInto(VxrI18Msg *message, CxStringBuff *out);

// Setters (no lock; a NULL message is ignored).
void VxrSetI18MsgCat(VxrI18Msg *message, const char *name);
void VxrSetI18MsgTxt(VxrI18Msg *message, const char *text);
void VxrSetI18MsgSet(VxrI18Msg *message, std::int32_t set);
void VxrSetI18MsgKey(VxrI18Msg *message, std::int32_t number);
const char *vxrSetI18MsgLocale(VxrI18Msg *message, const char *locale);
// The parameter list, created empty when missing; NULL for a NULL message.
VxrParmList *vxrGetI18MsgParmList(VxrI18Msg *message);
// Moves a logging call's inline parameters into the message's list (made when missing), for
// code that reads the list itself.
void vxrSettleI18MsgParms(VxrI18Msg *message);

// The format applied to the parameters as a new string; NULL when nothing was produced, also when
// a conversion does not fit the kind of its parameter.
char *VxrAprintf(const char *format, VxrParmList *parms);
// Appends what VxrAprintf gives.
void vxrAprintfInto(const char *format, VxrParmList *parms, CxStringBuff *out);
// One parameter as a new string, with the format or the default one of its type.
char *vxrParmToUTF8Str(const char *format, const VxrParm *parm);
char *vxrParmToLocalStr(const char *format, const VxrParm *parm);
int vxrPrintfParm(void);

// Start and end of the toolkit's use of the internationalisation library.
void vxrI18InitLqs(void);
int vxrI18UninitLqs(void);
// Writes UTF-8 text to a stream in the default code set (at most 4094 bytes).
void vxrI18PrintUTF8AsLocal(std::FILE *stream, const char *text);
// The library's message (catalogue "vxrmsg", set 1) bound with one optional string parameter and
// written to standard error in the local code set with a line feed.
void vxrI18PrintLibMsg(std::int32_t number, const char *parameter);

// EBCDIC conversions through the code-set slots the library leaves empty (default code set).
char *vxrI18Str1047ToUTF8(const char *text);
char *vxrI18Str37ToUTF8(const char *text);
char *vxrI18StrUTF8To1047(const char *text);
char *vxrI18StrUTF8To37(const char *text);
struct lqs_cs_handle;
lqs_cs_handle *vxrI18GetCs1047(void);
lqs_cs_handle *vxrI18GetCs37(void);
lqs_cs_handle *vxrI18GetCsUTF8(void);
