// The handler base (formatter link, header, record and trailer text) and the console handler.
#pragma once

#include "vexra/src/vxr_types.h"

struct CxStringBuff;

VxrObject *VxrHandlerGetFormatter(VxrObject *handler);
VxrObject *vxrIntlHandlerGetFormatter(VxrObject *handler);
void VxrHandlerSetFormatter(VxrObject *handler, VxrObject *formatter);
void vxrIntlHandlerSetFormatter(VxrObject *handler, VxrObject *formatter);
char *VxrHandlerGetFmtHeader(VxrObject *handler);
char *vxrIntlHandlerGetFmtHeader(VxrObject *handler);
char *VxrHandlerGetFmtTrailer(VxrObject *handler);
char *vxrIntlHandlerGetFmtTrailer(VxrObject *handler);
char *VxrHandlerDoFmt(VxrObject *handler, VxrEvent *event);
char *vxrIntlHandlerDoFmt(VxrObject *handler, VxrEvent *event);
// Appends the record that vxrIntlHandlerDoFmt gives; false where that gives NULL.
bool vxrIntlHandlerDoFmtInto(VxrObject *handler, VxrEvent *event, CxStringBuff *out);

void VxrBasicHandlerFCfgChange(VxrObject *handler, const char *property);
void VxrBasicHandlerFProcess(VxrObject *handler, VxrEvent *event);
void VxrBasicHandlerFOpen(VxrObject *handler);
void VxrBasicHandlerFClose(VxrObject *handler);

void *VxrConsoleHandlerFAllocVars(void);
void VxrConsoleHandlerFFreeVars(void *vars);
void VxrConsoleHandlerFProcess(VxrObject *handler, VxrEvent *event);
void VxrConsoleHandlerFOpen(VxrObject *handler);
void VxrConsoleHandlerFClose(VxrObject *handler);
