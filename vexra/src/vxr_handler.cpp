// The handler base (formatter link and the header, record and trailer texts) and the console
// handler, which prints formatted records on standard output.
#include <cstdio>
#include <cstring>

#include "vexra/src/util/cxstringbuff.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_formatter.h"
#include "vexra/src/vxr_handler.h"
#include "vexra/src/vxr_i18msg.h"
#include "vexra/src/vxr_internal.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"
#include "vexra/src/vxr_xmlformatter.h"

namespace {

// Ties a handler to its formatter, fetches header, record and trailer texts from it, and prints
// them on standard output for the console handler. The text functions go through formatterOf and
// give no text when the link is missing or of the wrong kind. The console handler opens itself at
// the first event, so the header comes before the first record, and closing prints the trailer.
// The public forms at the end run the internal ones through the lock helpers.
bool isKind(const VxrObject *object, std::int32_t kind) { return vxrObjectKind(object) == kind; }

// The handler's formatter when both are what they should be, else NULL.
VxrObject *formatterOf(VxrObject *handler) {
  // The handler's kind is tested first, because its formatter field is read only once that test
  // has passed.
  if (!isKind(handler, VXR_KIND_HANDLER) || !isKind(handler->formatter, VXR_KIND_FORMATTER))
    return nullptr;
  return handler->formatter;
}

struct ConsoleVars {
  // 1 from the header until the trailer; the zeroed allocation makes a new handler start closed.
  unsigned char open;
};

ConsoleVars *consoleVars(VxrObject *handler) { return static_cast<ConsoleVars *>(handler->vars); }

// Takes over the text and frees it; NULL, as from a formatter class without a header, prints
// nothing.
void printAndFree(char *text) {
  if (text == nullptr) return;
  vxrI18PrintUTF8AsLocal(stdout, text);
  NysMemoryFree(text);
}

}  // namespace

// The caller gets a reference of its own and has to release it, unlike with formatterOf, which
// only lends the pointer.
VxrObject *vxrIntlHandlerGetFormatter(VxrObject *handler) {
  if (!isKind(handler, VXR_KIND_HANDLER) || handler->formatter == nullptr) return nullptr;
  return vxrIntlAcquireObject(handler->formatter);
}

void vxrIntlHandlerSetFormatter(VxrObject *handler, VxrObject *formatter) {
  if (!isKind(handler, VXR_KIND_HANDLER)) return;
  VxrObject *previous = handler->formatter;
  // The new formatter is acquired before the old one is released: when both are the same object,
  // the reverse order could drop its last reference.
  handler->formatter = vxrIntlAcquireObject(formatter);
  vxrIntlReleaseObject(previous);
}

// The text belongs to the caller, who frees it with NysMemoryFree; NULL means there is no header
// to write.
char *vxrIntlHandlerGetFmtHeader(VxrObject *handler) {
  VxrObject *formatter = formatterOf(handler);
  if (formatter == nullptr || formatter->cls->FGetHeader == nullptr) return nullptr;
  return formatter->cls->FGetHeader(formatter);
}

char *vxrIntlHandlerGetFmtTrailer(VxrObject *handler) {
  VxrObject *formatter = formatterOf(handler);
  if (formatter == nullptr || formatter->cls->FGetTrailer == nullptr) return nullptr;
  return formatter->cls->FGetTrailer(formatter);
}

// Matches by function address, so a class with its own FFormat gets NULL and its records take the
// way through a separate string.
VxrFFormatInto vxrFormatIntoOf(VxrFFormat format) {
  if (format == VxrBasicFormatterFFormat) return vxrBasicFormatterFormatInto;
  if (format == VxrPDXMLFormatterFFormat) return vxrPDXMLFormatterFormatInto;
  if (format == VxrPernTraceFormatterFFormat) return vxrPernTraceFormatterFormatInto;
  return nullptr;
}

// Appends to out, without clearing it first. On false there is no record, and
// VxrFileHandlerFProcess then writes nothing.
bool vxrIntlHandlerDoFmtInto(VxrObject *handler, VxrEvent *event, CxStringBuff *out) {
  VxrObject *formatter = formatterOf(handler);
  if (formatter == nullptr || formatter->cls->FFormat == nullptr) return false;
  if (VxrFFormatInto into = vxrFormatIntoOf(formatter->cls->FFormat)) return into(formatter, event, out);
  char *text = formatter->cls->FFormat(formatter, event);
  if (text == nullptr) return false;
  CxStringBuffAppendStr(out, text);
  NysMemoryFree(text);
  return true;
}

char *vxrIntlHandlerDoFmt(VxrObject *handler, VxrEvent *event) {
  VxrObject *formatter = formatterOf(handler);
  if (formatter == nullptr || formatter->cls->FFormat == nullptr) return nullptr;
  return formatter->cls->FFormat(formatter, event);
}

void VxrBasicHandlerFCfgChange(VxrObject *handler, const char *property) {
  if (handler == nullptr || property == nullptr) return;
  if (std::strcmp(property, "formatterName") != 0) {
    VxrBasicObjectFCfgChange(handler, property);
    return;
  }
  char *name = vxrIntlGetObjProp(handler, property, nullptr);
  // Without a value for formatterName the present formatter stays linked.
  if (name != nullptr) {
    VxrObject *formatter = vxrIntlGetObject(name, nullptr);
    vxrIntlHandlerSetFormatter(handler, formatter);
    // The link holds its own reference by now, so the one from the look-up is given back here.
    vxrIntlReleaseObject(formatter);
  }
  NysMemoryFree(name);
}

void VxrBasicHandlerFProcess(VxrObject *, VxrEvent *) {}
void VxrBasicHandlerFOpen(VxrObject *) {}
void VxrBasicHandlerFClose(VxrObject *) {}

void *VxrConsoleHandlerFAllocVars(void) { return NysMemoryCalloc(1, sizeof(ConsoleVars)); }

void VxrConsoleHandlerFFreeVars(void *vars) { NysMemoryFree(vars); }

void VxrConsoleHandlerFProcess(VxrObject *handler, VxrEvent *event) {
  // A disabled handler neither prints the event nor hands it to VxrBasicObjectFLog.
  if (handler == nullptr || event == nullptr || !handler->enabled.load() || handler->vars == nullptr)
    return;
  if (consoleVars(handler)->open == 0) VxrConsoleHandlerFOpen(handler);
  printAndFree(vxrIntlHandlerDoFmt(handler, event));
  // Reached even when the formatter gave no text, so a missing formatter does not stop the event
  // here.
  VxrBasicObjectFLog(handler, event);
}

void VxrConsoleHandlerFOpen(VxrObject *handler) {
  // An open handler returns at once, which keeps a second open from printing the header again.
  if (handler == nullptr || handler->vars == nullptr || consoleVars(handler)->open == 1) return;
  printAndFree(vxrIntlHandlerGetFmtHeader(handler));
  consoleVars(handler)->open = 1;
}

void VxrConsoleHandlerFClose(VxrObject *handler) {
  if (handler == nullptr || handler->vars == nullptr || consoleVars(handler)->open == 0) return;
  printAndFree(vxrIntlHandlerGetFmtTrailer(handler));
  // Back to 0, so a second close prints no trailer and the next event opens the handler again with
  // a new header.
  consoleVars(handler)->open = 0;
}

// ---- Public forms ----

VxrObject *VxrHandlerGetFormatter(VxrObject *handler) {
  // The reference is acquired while the lock is held, so it counts before another locked call can
  // replace the formatter.
  return vxrUnderLock<VxrObject *>(nullptr, [&] { return vxrIntlHandlerGetFormatter(handler); });
}
void VxrHandlerSetFormatter(VxrObject *handler, VxrObject *formatter) {
  vxrUnderLockVoid([&] { vxrIntlHandlerSetFormatter(handler, formatter); });
}
char *VxrHandlerGetFmtHeader(VxrObject *handler) {
  return vxrUnderLock<char *>(nullptr, [&] { return vxrIntlHandlerGetFmtHeader(handler); });
}
char *VxrHandlerGetFmtTrailer(VxrObject *handler) {
  return vxrUnderLock<char *>(nullptr, [&] { return vxrIntlHandlerGetFmtTrailer(handler); });
}
// Uses the form that returns a string, since the record has to outlive the call and passes to the
// caller.
char *VxrHandlerDoFmt(VxrObject *handler, VxrEvent *event) {
  return vxrUnderLock<char *>(nullptr, [&] { return vxrIntlHandlerDoFmt(handler, event); });
}
