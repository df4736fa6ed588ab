// The failure-capture file-copy handler: its settings, the capture of a triggering event, and
// the copy of the listed files into the event's capture directory.
#include <cstring>

#include "vexra/src/util/cxfile.h"
#include "vexra/src/util/cxfile_nofollow.h"
#include "vexra/src/util/cxstringtok.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/vffdcmsg.h"
#include "vexra/src/vxr_ffdc.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_ffdc_vars.h"
#include "vexra/src/vxr_internal.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"

namespace {

// Characters a zip program path may hold besides letters.
constexpr const char *kSafeCharacters = "_ \"'%+,-./:=@\\~0123456789";
constexpr const char *kZipSuffix = ".zip";

// The marker list is variadic: each value follows its type marker and a 0 ends the list, so the
// compiler catches neither a missing end nor swapped texts. Here the file comes first and the
// handler second.
void logNotFound(const std::string &file, const char *handlerName) {
  vffdcIntlLogVA(VXR_LEVEL_WARN, VFFDCMSG_FILE_NOT_FOUND, vffdcMsgText(VFFDCMSG_FILE_NOT_FOUND),
                 VXR_PARM_STRING, file.c_str(), VXR_PARM_STRING, handlerName, 0);
}

// Takes the handler first and the file second, the reverse of logNotFound. Both are plain strings,
// so a mix-up would only show in the logged text.
void logNotCopied(const std::string &file, const char *handlerName) {
  vffdcIntlLogVA(VXR_LEVEL_WARN, VFFDCMSG_FILE_NOT_COPIED, vffdcMsgText(VFFDCMSG_FILE_NOT_COPIED),
                 VXR_PARM_STRING, handlerName, VXR_PARM_STRING, file.c_str(), 0);
}

// Copies the open source into the open destination; the message of the side that failed.
void copyContent(std::int32_t *source, std::int32_t *destination, const std::string &sourceName,
                 const std::string &destinationName, const char *handlerName) {
  char buffer[VXR_FFDC_COPY_CHUNK];
  // A successful read of zero bytes marks the end of the source. With reads that fill the buffer,
  // a source of two and a half chunks takes four rounds: two full, one half, one empty. The first
  // failure on either side logs one message and stops, leaving what was written so far; both files
  // stay open for the caller to close.
  for (;;) {
    std::size_t got = 0;
    if (!cxStatusIsOk(CxFileRead(source, buffer, sizeof buffer, &got))) {
      logNotFound(sourceName, handlerName);
      return;
    }
    if (got == 0) return;
    std::size_t written = 0;
    if (!cxStatusIsOk(CxFileWrite(destination, buffer, got, &written))) {
      logNotCopied(destinationName, handlerName);
      return;
    }
  }
}

}  // namespace

// ---- Listed files ----

void vxrFFDCForEachListed(const char *list, const std::function<void(const std::string &)> &visit) {
  if (list == nullptr) return;
  // A blank separates the entries, so "/a/x /b/y" gives two visits, and a path that itself holds a
  // blank would be split.
  for (CxStringTok tok = CxStringTokIterator(list, " ", 1); CxStringTokIterHasNext(&tok);
       CxStringTokIterNext(&tok)) {
    char *entry = CxStringTokIterGet(&tok);
    // The visitor receives a temporary string; one that wants to keep the name must copy it.
    if (entry != nullptr) visit(vxrFFDCNativePath(entry));
    NysMemoryFree(entry);
  }
}

// Serves both as the test for a capturable file and as the source of its size. An empty name, a
// failed lookup or an entry of another type, such as a directory, answers 0. In those cases the
// size is left untouched, so callers set it beforehand.
int vxrFFDCCapturableSize(const std::string &native, std::int64_t *size) {
  CxFileInfo info{};
  CxEntryType type = CX_ENTRY_OTHER;
  if (native.empty() || !cxStatusIsOk(CxFileNameGetLinkInfo(&info, &type, native.c_str())) ||
      type != CX_ENTRY_REGULAR)
    return 0;
  if (size != nullptr) *size = info.size;
  return 1;
}

// Goes through the whole list even after a hit, so that each unusable entry gets its message. A
// NULL or blank list answers 0 without a message, as there is nothing to name.
int vxrFCHValidateFilesToCopy(const char *list, const char *handlerName) {
  int any = 0;
  vxrFFDCForEachListed(list, [&](const std::string &native) {
    if (vxrFFDCCapturableSize(native, nullptr)) any = 1;
    else logNotFound(native, handlerName);
  });
  return any;
}

int vxrFileExists(const char *path) {
  CxFilePath p;
  // CxFilePathExists answers 0 for an existing path, hence the comparison. Directories count too:
  // vxrFileCopyHandlerCopyToDir relies on that for its target.
  return CxInitFilePath(&p, path) && CxFilePathExists(&p) == 0 ? 1 : 0;
}

// Works as an allow list: "/usr/bin/zip" answers 0, while "/usr/bin/zip;x" answers 1 at the
// semicolon. NULL and empty texts answer 0, so a caller has to test for those itself.
int vxrIsFilenameUnsafe(const char *text) {
  if (text == nullptr) return 0;
  for (const char *c = text; *c != '\0'; ++c) {
    bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
    if (!letter && std::strchr(kSafeCharacters, *c) == nullptr) return 1;
  }
  return 0;
}

void vxrFCHDoFileCopy(const char *file, const char *directory, const char *handlerName) {
  const std::string source = vxrFFDCNativePath(file);
  const std::size_t slash = source.rfind('/');
  // Only the last path part is kept: "/var/log/a.log" becomes "a.log". A path ending in a slash
  // leaves an empty name and is refused below.
  const std::string base = slash == std::string::npos ? source : source.substr(slash + 1);
  if (base.empty()) {
    logNotFound(source, handlerName);
    return;
  }
  const std::string destination = std::string(directory) + "/" + base;
  // The length excludes the terminating zero, so the longest accepted path is one character short
  // of the limit.
  if (destination.size() >= static_cast<std::size_t>(VXR_FFDC_DEST_MAX_LENGTH)) {
    logNotCopied(directory, handlerName);
    return;
  }
  std::int32_t in = -1;
  // The source is opened before the destination is created, so a source that cannot be opened
  // leaves no empty file in the capture directory.
  if (!cxStatusIsOk(CxFileOpenRegular(&in, source.c_str()))) {
    logNotFound(source, handlerName);
    return;
  }
  std::int32_t out = -1;
  if (!cxStatusIsOk(CxFileCreateRegular(&out, destination.c_str(), VXR_FFDC_COPY_MODE))) {
    logNotCopied(destination, handlerName);
    CxFileClose(&in);
    return;
  }
  copyContent(&in, &out, source, destination, handlerName);
  CxFileFlush(&out);
  // Writing may fail as late as the close, so its result is reported as well. copyContent returns
  // no verdict, which is why these closing steps run after a failed copy too.
  if (!cxStatusIsOk(CxFileClose(&out))) logNotCopied(destination, handlerName);
  CxFileClose(&in);
}

void vxrFileCopyHandlerCopyToDir(const char *list, const char *directory, const char *handlerName) {
  if (directory == nullptr || !vxrFileExists(directory)) return;
  if (!vxrFCHValidateFilesToCopy(list, handlerName)) return;
  // Each file that cannot be captured was reported once just now.
  vxrFFDCForEachListed(list, [&](const std::string &native) {
    // The test is repeated silently to skip the unusable entries, since validation only tells that
    // at least one file is usable.
    if (vxrFFDCCapturableSize(native, nullptr)) vxrFCHDoFileCopy(native.c_str(), directory, handlerName);
  });
}

// ---- Class operations ----

VxrFileCopySettings *vxrFFDCCopySettings(VxrObject *handler) {
  VxrFFDCTriggerVars *vars = vxrFFDCVars(handler);
  return vars == nullptr ? nullptr : vars->copy;
}

// The copy settings hang on the trigger handler's own variables, so the trigger functions work on
// this handler unchanged. Zeroed memory means no list, no archive name, no zip program and no
// problem reported yet.
void *VxrFileCopyHandlerFAllocVars(void) {
  VxrFFDCTriggerVars *vars = vxrFFDCAllocTriggerVars();
  if (vars == nullptr) return nullptr;
  vars->copy = static_cast<VxrFileCopySettings *>(
      vxrFFDCCheckPtr(NysMemoryCalloc(1, sizeof(VxrFileCopySettings))));
  if (vars->copy == nullptr) {
    vxrFFDCFreeTriggerVars(vars);
    return nullptr;
  }
  return vars;
}

void VxrFileCopyHandlerFFreeVars(void *variables) {
  auto *vars = static_cast<VxrFFDCTriggerVars *>(variables);
  if (vars == nullptr) return;
  if (VxrFileCopySettings *copy = vars->copy) {
    NysMemoryFree(copy->filesToCopy);
    NysMemoryFree(copy->zipFileName);
    NysMemoryFree(copy->zipCmdPath);
    NysMemoryFree(copy);
    // Cleared so that the trigger variables hold no dangling pointer when they are released next.
    vars->copy = nullptr;
  }
  vxrFFDCFreeTriggerVars(vars);
}

void VxrFileCopyHandlerFCfgChange(VxrObject *handler, const char *property) {
  if (handler == nullptr || property == nullptr) return;
  using Setter = void (*)(VxrObject *, const char *);
  struct Row {
    const char *name;
    Setter set;
  };
  // These are the lock-free setters, so this runs with the API lock already held.
  static const Row rows[] = {
      {"filesToCopy", vxrIntlFileCopyHandlerSetFiles},
      {"zipFileName", vxrIntlFileCopyHandlerSetZipFile},
      {"zipCmdPath", vxrIntlFileCopyHandlerSetZipCmdPath},
  };
  for (const Row &row : rows) {
    if (std::strcmp(property, row.name) != 0) continue;
    vxrFFDCWithProperty(handler, property, [&](const char *text) { row.set(handler, text); });
    // A property of this class ends here; every other name goes on to the trigger handler, which
    // shares the same variables.
    return;
  }
  VxrFFDCTriggerHandlerFCfgChange(handler, property);
}

void VxrFileCopyHandlerFProcess(VxrObject *handler, VxrEvent *event) {
  VxrFFDCTriggerVars *vars = vxrFFDCVars(handler);
  VxrFileCopySettings *copy = vxrFFDCCopySettings(handler);
  if (vars == nullptr || copy == nullptr || event == nullptr) return;
  // Like every object, a disabled capture handler neither captures nor passes anything on.
  if (!handler->enabled.load()) return;
  // Opening comes before the trigger test, so a handler that was never opened is ready at its
  // first event.
  if (!vars->open) VxrFFDCTriggerHandlerFOpen(handler);
  if (vxrShouldFFDCActionOccur(handler, event)) {
    std::int64_t needed = 0;
    std::int32_t count = 0;
    vxrFFDCForEachListed(copy->filesToCopy, [&](const std::string &native) {
      std::int64_t size = 0;
      if (vxrFFDCCapturableSize(native, &size)) needed += size;
      // Counts every listed entry, while the byte sum takes only capturable ones: files of 100 and
      // 50 bytes plus a missing one give needed 150 and count 3.
      ++count;
    });
    if (copy->zipFileName != nullptr && !vxrZipProgramTrusted(copy->zipCmdPath)) {
      // No archive can be made: said once per open, not at every triggering event.
      if (!copy->zipProblemReported)
        vffdcIntlLogVA(VXR_LEVEL_ERROR, VFFDCMSG_ZIP_COMMAND_BAD, vffdcMsgText(VFFDCMSG_ZIP_COMMAND_BAD),
                       VXR_PARM_STRING, copy->zipCmdPath != nullptr ? copy->zipCmdPath : "NULL", 0);
      copy->zipProblemReported = 1;
    } else if (vxrIsFFDCSpaceAvailable(handler, needed)) {
      // Made only once the quota check has passed, so a refused capture creates no directory. This
      // also stores the directory on the event before it is passed on below.
      char *directory = vxrMakeFFDCDir(handler, event);
      const char *name = vxrFFDCName(handler);
      if (copy->zipFileName != nullptr)
        vxrFileCopyHandlerCopyToZip(copy->zipCmdPath, copy->filesToCopy, count, directory,
                                    copy->zipFileName, name);
      else
        vxrFileCopyHandlerCopyToDir(copy->filesToCopy, directory, name);
      NysMemoryFree(directory);
    }
  }
  // Reached whether or not a capture took place: a failed trigger test, a bad zip program or a
  // lack of space does not hold the event back.
  VxrBasicObjectFLog(handler, event);
}

// ---- Setters and getters ----

void vxrIntlFileCopyHandlerSetFiles(VxrObject *handler, const char *list) {
  VxrFileCopySettings *copy = vxrFFDCCopySettings(handler);
  // A NULL list keeps the old one. The files are not checked here but at each capture, so they may
  // appear later.
  if (copy != nullptr && list != nullptr) vxrFFDCSetText(&copy->filesToCopy, list);
}

void vxrIntlFileCopyHandlerSetZipFile(VxrObject *handler, const char *name) {
  VxrFileCopySettings *copy = vxrFFDCCopySettings(handler);
  if (copy == nullptr) return;
  if (name == nullptr || name[0] == '\0') {
    // Without an archive name the handler copies the files singly, so NULL or an empty text
    // switches zipping off.
    vxrFFDCSetText(&copy->zipFileName, nullptr);
    return;
  }
  // The archive must stay inside the capture directory: a plain file name only.
  if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr ||
      std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
    vffdcIntlLogVA(VXR_LEVEL_ERROR, VFFDCMSG_ZIP_NOT_CREATED,
                   vffdcMsgText(VFFDCMSG_ZIP_NOT_CREATED), VXR_PARM_STRING, name, 0);
    return;
  }
  std::string archive = name;
  const char *dot = std::strrchr(name, '.');
  // "logs" becomes "logs.zip" and "logs.tar" becomes "logs.tar.zip", while "logs.ZIP" stays, as
  // case is ignored.
  if (dot == nullptr || NysStringICmp(dot, kZipSuffix) != 0) archive += kZipSuffix;
  vxrFFDCSetText(&copy->zipFileName, archive.c_str());
}

void vxrIntlFileCopyHandlerSetZipCmdPath(VxrObject *handler, const char *path) {
  VxrFileCopySettings *copy = vxrFFDCCopySettings(handler);
  if (copy == nullptr || path == nullptr) return;
  // A rejected path keeps the previous program. The ownership check is repeated at each triggering
  // event, because the file can change after it was set.
  if (vxrIsFilenameUnsafe(path) || !vxrFileExists(path) || !vxrZipProgramTrusted(path)) {
    vffdcIntlLogVA(VXR_LEVEL_ERROR, VFFDCMSG_ZIP_COMMAND_BAD,
                   vffdcMsgText(VFFDCMSG_ZIP_COMMAND_BAD), VXR_PARM_STRING, path, 0);
    return;
  }
  vxrFFDCSetText(&copy->zipCmdPath, path);
  // A newly accepted program may fail later for its own reasons, so its first problem is reported
  // again.
  copy->zipProblemReported = 0;
}

void VxrFileCopyHandlerSetFiles(VxrObject *handler, const char *list) {
  vxrUnderLockVoid([&] { vxrIntlFileCopyHandlerSetFiles(handler, list); });
}
void VxrFileCopyHandlerSetZipFile(VxrObject *handler, const char *name) {
  vxrUnderLockVoid([&] { vxrIntlFileCopyHandlerSetZipFile(handler, name); });
}
void VxrFileCopyHandlerSetZipCmdPath(VxrObject *handler, const char *path) {
  vxrUnderLockVoid([&] { vxrIntlFileCopyHandlerSetZipCmdPath(handler, path); });
}

char *VxrFileCopyHandlerGetFiles(VxrObject *handler) {
  return vxrFFDCReadVars<char *>(handler, nullptr, [](VxrFFDCTriggerVars *v) {
    // A handler without copy settings answers NULL, just as an object that is no capture handler
    // does.
    return v->copy != nullptr ? NysStringDup(v->copy->filesToCopy) : nullptr;
  });
}
char *VxrFileCopyHandlerGetZipFile(VxrObject *handler) {
  return vxrFFDCReadVars<char *>(handler, nullptr, [](VxrFFDCTriggerVars *v) {
    return v->copy != nullptr ? NysStringDup(v->copy->zipFileName) : nullptr;
  });
}
char *VxrFileCopyHandlerGetZipCmdPath(VxrObject *handler) {
  return vxrFFDCReadVars<char *>(handler, nullptr, [](VxrFFDCTriggerVars *v) {
    return v->copy != nullptr ? NysStringDup(v->copy->zipCmdPath) : nullptr;
  });
}
