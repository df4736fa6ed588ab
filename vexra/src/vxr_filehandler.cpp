// The rotating file handler: its variables and properties (shared with the multi-process file
// handler), opening with rotation by renaming before a record, and writing in the output code set.
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <strings.h>

#include "vexra/src/util/cxfile.h"
#include "vexra/src/util/cxstringbuff.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_filehandler.h"
#include "vexra/src/vxr_handler.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"
#include "vexra/src/vxrmsg.h"

namespace {

constexpr const char *kDefaultFileName = "default.log";

VxrFileHandlerVars *fileVars(VxrObject *handler) {
  return handler != nullptr ? static_cast<VxrFileHandlerVars *>(handler->vars) : nullptr;
}

bool isFalse(const char *text) { return text != nullptr && strcasecmp(text, "false") == 0; }

// An integer property by the leading-decimal rule, or the fallback when it has none.
std::int32_t intProperty(VxrObject *handler, const char *property, std::int32_t fallback) {
  unsigned char found = 0;
  std::int32_t value = vxrIntlGetObjPropInt(handler, property, &found);
  return found ? value : fallback;
}

// The file layer takes names shorter than CX_FILENAME_LOCAL_SIZE. A set whose highest backup name
// would not fit could never rotate and would grow without bound: its name is refused like one
// that is too long (message 31 with the length the given name may have), and the handler is left
// without a name.
void refuseUnfitName(VxrFileHandlerVars *vars, std::size_t given) {
  char *longest = vxrFHMemberName(vars, vars->maxFiles > 1 ? vars->maxFiles - 1 : 0);
  const std::size_t length = longest != nullptr ? std::strlen(longest) : 0;
  NysMemoryFree(longest);
  const std::size_t room = static_cast<std::size_t>(CX_FILENAME_LOCAL_SIZE - 1);
  if (length <= room) return;
  const std::size_t excess = length - room;
  if (vars->logInternalErrs)
    vxrIntlLogVA(VXR_LEVEL_ERROR, VXRMSG_VALUE_TOO_LONG, vxrMsgText(VXRMSG_VALUE_TOO_LONG),
                 VXR_PARM_STRING, "fileName", VXR_PARM_INT,
                 static_cast<int>(given > excess ? given - excess : 0), 0);
  NysMemoryFree(vars->fullName);
  vars->fullName = nullptr;
}

void setFileName(VxrObject *handler, VxrFileHandlerVars *vars) {
  char *value = vxrIntlGetObjProp(handler, "fileName", nullptr);
  const std::size_t given = value != nullptr ? std::strlen(value) : 0;
  if (value != nullptr) {
    std::int32_t digit = vxrFHTrailingBaseDigit(value);
    if (digit >= 0) {
      CxStringBuff name{};
      CxStringBuffAppendStr(&name, value);
      CxStringBuffInsertStr(&name, "_", digit + 1);
      NysMemoryFree(value);
      value = CxStringBuffTakeStr(&name);
    }
  }
  vxrFHGetFileNameParts(value, vars);
  NysMemoryFree(vars->fullName);
  vars->fullName = vxrFHMemberName(vars, vars->number);
  if (vars->fullName != nullptr) refuseUnfitName(vars, given);
  NysMemoryFree(value);
}

// A new maxFiles changes the longest name of the set: a given name is checked again.
void setMaxFiles(VxrObject *handler, VxrFileHandlerVars *vars) {
  vars->maxFiles = intProperty(handler, "maxFiles", VXR_FH_DEFAULT_MAX_FILES);
  char *name = vxrIntlGetObjProp(handler, "fileName", nullptr);
  if (name != nullptr) setFileName(handler, vars);
  NysMemoryFree(name);
}

void setEncoding(VxrFileHandlerVars *vars, const char *name) {
  lqs_cs_free(vars->encoding);
  vars->encoding = nullptr;
  if (name == nullptr) return;
  vars->encoding = lqs_cs_new_by_name(name);
  if (vars->encoding == nullptr && vars->logInternalErrs)
    vxrIntlLogVA(VXR_LEVEL_WARN, VXRMSG_CODESET_NOT_LOADED, vxrMsgText(VXRMSG_CODESET_NOT_LOADED),
                 VXR_PARM_STRING, name, 0);
}

// One to four octal digits and nothing else: no sign, blank or other character is a mode.
bool parsePermission(const char *text, std::int32_t *mode) {
  std::int32_t value = 0;
  int digits = 0;
  for (; *text >= '0' && *text <= '7'; ++text) {
    if (++digits > VXR_FH_PERMISSION_DIGITS) return false;
    value = value * 8 + (*text - '0');
  }
  if (digits == 0 || *text != '\0') return false;
  *mode = value;
  return true;
}

// A permission property: the octal value, or message 74 and the old value.
void setPermission(VxrObject *handler, const char *text, std::int32_t *slot) {
  if (parsePermission(text, slot)) return;
  if (fileVars(handler)->logInternalErrs)
    vxrIntlLogVA(VXR_LEVEL_WARN, VXRMSG_BAD_PERMISSION_MASK,
                 vxrMsgText(VXRMSG_BAD_PERMISSION_MASK), VXR_PARM_STRING, text, VXR_PARM_STRING,
                 handler->name, 0);
}

// Opens the active file with the handler's flags and notes its size and which file it is.
bool openActive(VxrFileHandlerVars *vars) {
  const int flags = O_RDWR | O_CREAT | (vars->appending ? O_APPEND : O_TRUNC);
  CxFileStatus opened{};
  CxStatus status = vxrFHOpenLogFile(&vars->file, vars->fullName, flags, vars->filePermission, &opened);
  if (!cxStatusIsOk(status)) {
    vxrFHReportIoError(status, "open", vars->fullName);
    return false;
  }
  vars->size = opened.size;
  vars->device = opened.device;
  vars->inode = opened.inode;
  // Without a watch every record looks the name up. A name changed between the open and the
  // watch is the watch's blind spot: the look-up of the next record finds it.
  CxFileStatus named{};
  if (!cxStatusIsOk(CxFileWatchStart(&vars->watch, vars->fullName)) ||
      !cxStatusIsOk(CxFileNameGetStatus(vars->fullName, &named)) || named.device != opened.device ||
      named.inode != opened.inode)
    CxFileWatchStop(&vars->watch);
  return true;
}

// Whether the name still stands for the open file: the watch tells that nothing happened to it,
// or the name's status shows the same file (and its size).
bool nameStillOurs(VxrFileHandlerVars *vars) {
  const int changed = CxFileWatchChanged(&vars->watch);
  if (changed == 0) return true;
  CxFileStatus named{};
  CxStatus status = CxFileNameGetStatus(vars->fullName, &named);
  if (cxStatusIsOk(status) && named.type == CX_FILE_REGULAR && named.device == vars->device &&
      named.inode == vars->inode) {
    vars->size = named.size;
    // A watch made before a fork is the other process's too: this one makes its own.
    if (changed < 0 && vars->watch.fd >= 0 &&
        !cxStatusIsOk(CxFileWatchStart(&vars->watch, vars->fullName)))
      CxFileWatchStop(&vars->watch);
    return true;
  }
  if (!cxStatusIsOk(status) && status.code != ENOENT) vxrFHReportIoError(status, "size of", vars->fullName);
  return false;
}

void writeHeader(VxrObject *handler, VxrFileHandlerVars *vars) {
  char *header = vxrIntlHandlerGetFmtHeader(handler);
  if (header != nullptr) {
    std::int64_t written = vxrFHWriteText(vars, header);
    if (written > 0) vars->size += written;
  }
  NysMemoryFree(header);
}

}  // namespace

// ---- Shared steps ----

int vxrFHLimitReached(const VxrFileHandlerVars *vars, std::int64_t size) {
  if (vars->maxFiles < 2 || size <= 0) return 0;
  const auto limit = static_cast<std::uint64_t>(static_cast<std::int64_t>(vars->maxFileBytes));
  return static_cast<std::uint64_t>(size) >= limit ? 1 : 0;
}

CxStatus vxrFHOpenLogFile(std::int32_t *fd, const char *name, int flags, std::int32_t mode,
                          CxFileStatus *opened) {
  CxStatus status = CxFileOpenMode(fd, name, flags | O_NOFOLLOW | O_CLOEXEC,
                                   static_cast<mode_t>(mode));
  if (!cxStatusIsOk(status)) return status;
  CxFileStatus file{};
  CxStatus kind = CxFileGetStatus(fd, &file);
  if (cxStatusIsOk(kind) && file.type == CX_FILE_REGULAR) {
    if (opened != nullptr) *opened = file;
    return status;
  }
  status = cxStatusError(cxStatusIsOk(kind) && file.type == CX_FILE_DIRECTORY ? EISDIR : EINVAL);
  CxFileClose(fd);
  *fd = -1;
  return status;
}

void vxrFHMakeDirectory(const VxrFileHandlerVars *vars) {
  CxFilePath path{};
  bool made = vars->directory != nullptr && CxInitFilePath(&path, vars->directory) &&
              CxFilePathMkdirs(&path, static_cast<mode_t>(vars->dirPermission)) == 0;
  if (!made && vars->logInternalErrs)
    vxrIntlLogVA(VXR_LEVEL_ERROR, VXRMSG_BAD_FILE_PATH, vxrMsgText(VXRMSG_BAD_FILE_PATH),
                 VXR_PARM_STRING, "fileName", VXR_PARM_STRING,
                 vars->directory != nullptr ? vars->directory : "NULL", 0);
}

void vxrFHReportIoError(CxStatus status, const char *operation, const char *path) {
  if (cxStatusIsOk(status)) return;
  char system[VXR_PLATFORM_ERR_SIZE];
  const char *text = strerror_r(status.code, system, sizeof system);
  CxStringBuff message{};
  CxStringBuffAppendStr(&message, text);
  CxStringBuffAppendStr(&message, " (");
  CxStringBuffAppendStr(&message, operation);
  CxStringBuffAppendStr(&message, " ");
  CxStringBuffAppendStr(&message, path != nullptr ? path : "NULL");
  CxStringBuffAppendStr(&message, ")");
  // The text goes in as a parameter, so that a '%' in a path stays a '%'.
  vxrIntlLogVA(VXR_LEVEL_WARN, VXRMSG_PLATFORM_ERROR, "%1$s", VXR_PARM_STRING,
               CxStringBuffPeekStr(&message), 0);
  CxStringBuffDiscard(&message);
}

std::int64_t vxrFHWriteText(VxrFileHandlerVars *vars, const char *text) {
  if (text == nullptr) return -1;
  return vxrFHWriteBytes(vars, text, std::strlen(text));
}

std::int64_t vxrFHWriteBytes(VxrFileHandlerVars *vars, const char *text, std::size_t textLength) {
  if (textLength == 0) return 0;
  CxStringBuff converted{};
  const char *data = text;
  std::size_t length = textLength;
  if (vars->encoding != nullptr) {
    if (!CxStringBuffAppendStrN(&converted, text, static_cast<std::int32_t>(textLength))) return -1;
    CxStringBuffChangeFromUTF8(vars->encoding, &converted);
    data = converted.data;
    length = static_cast<std::size_t>(converted.length);
  }
  std::size_t written = 0;
  CxStatus status = CxFileWrite(&vars->file, data, length, &written);
  CxStringBuffDiscard(&converted);
  if (!cxStatusIsOk(status)) {
    vxrFHReportIoError(status, "write", vars->fullName);
    // Cut back to where this write began, which the count in vars->size may not know: someone
    // may have emptied the file meanwhile.
    if (written > 0) {
      CxStatus cut = CxFileTakeBack(&vars->file, written, &vars->size);
      if (!cxStatusIsOk(cut)) vxrFHReportIoError(cut, "truncate", vars->fullName);
    }
    return -1;
  }
  return static_cast<std::int64_t>(written);
}

void vxrFHCloseFile(VxrFileHandlerVars *vars) {
  if (!vars->open) return;
  CxStatus status = CxFileClose(&vars->file);
  vars->file = -1;
  vars->open = 0;
  if (!cxStatusIsOk(status)) vxrFHReportIoError(status, "close", vars->fullName);
}

void vxrFileHandlerCfgPerms(VxrObject *handler, const char *text) {
  VxrFileHandlerVars *vars = fileVars(handler);
  if (vars == nullptr || text == nullptr) return;
  VxrFileHandlerFClose(handler);
  setPermission(handler, text, &vars->filePermission);
}

void vxrFileHandlerCfgDirPerms(VxrObject *handler, const char *text) {
  VxrFileHandlerVars *vars = fileVars(handler);
  if (vars == nullptr || text == nullptr) return;
  VxrFileHandlerFClose(handler);
  setPermission(handler, text, &vars->dirPermission);
}

// ---- Class operations ----

void *VxrFileHandlerFAllocVars(void) {
  auto *vars = static_cast<VxrFileHandlerVars *>(NysMemoryCalloc(1, sizeof(VxrFileHandlerVars)));
  if (vars == nullptr) return nullptr;
  vars->file = -1;
  vars->sem = -1;
  vars->maxFileBytes = VXR_FH_DEFAULT_MAX_BYTES;
  vars->maxFiles = VXR_FH_DEFAULT_MAX_FILES;
  vars->filePermission = VXR_FH_DEFAULT_FILE_MODE;
  vars->dirPermission = VXR_FH_DEFAULT_DIR_MODE;
  vars->appending = 1;
  vars->semKey = VXR_FH_DEFAULT_SEM_KEY;
  vars->logInternalErrs = 1;
  vars->watch.fd = vars->watch.wd = -1;
  vxrFHGetFileNameParts(kDefaultFileName, vars);
  vars->fullName = vxrFHMemberName(vars, vars->number);
  return vars;
}

void VxrFileHandlerFFreeVars(void *memory) {
  auto *vars = static_cast<VxrFileHandlerVars *>(memory);
  if (vars == nullptr) return;
  vxrFHCloseFile(vars);
  CxFileWatchStop(&vars->watch);
  NysMemoryFree(vars->fullName);
  NysMemoryFree(vars->directory);
  NysMemoryFree(vars->base);
  NysMemoryFree(vars->extension);
  lqs_cs_free(vars->encoding);
  NysMemoryFree(vars);
}

void VxrFileHandlerFCfgChange(VxrObject *handler, const char *property) {
  VxrFileHandlerVars *vars = fileVars(handler);
  if (vars == nullptr || property == nullptr) return;
  char *value = vxrIntlGetObjProp(handler, property, nullptr);
  if (std::strcmp(property, "logInternalErrs") == 0) {
    vars->logInternalErrs = isFalse(value) ? 0 : 1;
  } else if (std::strcmp(property, "filePermission") == 0) {
    vxrFileHandlerCfgPerms(handler, value);
  } else if (std::strcmp(property, "dirPermission") == 0) {
    vxrFileHandlerCfgDirPerms(handler, value);
  } else {
    VxrFileHandlerFClose(handler);
    if (std::strcmp(property, "fileName") == 0) {
      setFileName(handler, vars);
    } else if (std::strcmp(property, "maxFileBytes") == 0 ||
               std::strcmp(property, "maxFileSize") == 0) {
      vars->maxFileBytes = intProperty(handler, property, VXR_FH_FALLBACK_MAX_BYTES);
    } else if (std::strcmp(property, "maxFiles") == 0) {
      setMaxFiles(handler, vars);
    } else if (std::strcmp(property, "appending") == 0) {
      vars->appending = isFalse(value) ? 0 : 1;
    } else if (std::strcmp(property, "fileEncoding") == 0) {
      setEncoding(vars, value);
    } else if (std::strcmp(property, "MPFileSemKey") == 0) {
      vars->semKey = intProperty(handler, property, VXR_FH_DEFAULT_SEM_KEY);
    } else {
      VxrBasicHandlerFCfgChange(handler, property);
    }
  }
  NysMemoryFree(value);
}

void VxrFileHandlerFOpen(VxrObject *handler) {
  VxrFileHandlerVars *vars = fileVars(handler);
  if (vars == nullptr || vars->fullName == nullptr) return;
  if (vars->open) {
    // A name removed, renamed away or replaced gets a new file. The size is this handler's own
    // count of what it wrote (only it writes the file); when that says the file is full, the
    // file itself decides, since someone may have emptied it meanwhile.
    if (!nameStillOurs(vars)) {
      VxrFileHandlerFClose(handler);
    } else {
      if (!vxrFHLimitReached(vars, vars->size)) return;
      CxStatus status = CxFileGetSize(&vars->file, &vars->size);
      if (!cxStatusIsOk(status)) vxrFHReportIoError(status, "size of", vars->fullName);
      if (cxStatusIsOk(status) && !vxrFHLimitReached(vars, vars->size)) return;
      VxrFileHandlerFClose(handler);
      if (cxStatusIsOk(status)) vxrFileHandlerDoRollover(vars);
    }
  }
  vxrFHMakeDirectory(vars);
  if (!openActive(vars)) return;
  if (vxrFHLimitReached(vars, vars->size)) {
    vars->open = 1;
    VxrFileHandlerFClose(handler);
    vxrFileHandlerDoRollover(vars);
    if (!openActive(vars)) return;
  }
  writeHeader(handler, vars);
  vars->open = 1;
}

void VxrFileHandlerFClose(VxrObject *handler) {
  VxrFileHandlerVars *vars = fileVars(handler);
  if (vars == nullptr || !vars->open) return;
  char *trailer = vxrIntlHandlerGetFmtTrailer(handler);
  if (trailer != nullptr) vxrFHWriteText(vars, trailer);
  NysMemoryFree(trailer);
  vxrFHCloseFile(vars);
}

void VxrFileHandlerFProcess(VxrObject *handler, VxrEvent *event) {
  VxrFileHandlerVars *vars = fileVars(handler);
  if (vars == nullptr || !handler->enabled.load()) return;
  VxrFileHandlerFOpen(handler);
  CxThreadBuff record;
  CxStringBuff *text = record.get();
  if (vxrIntlHandlerDoFmtInto(handler, event, text) && vars->open) {
    // What was written counts towards the size that decides the next rotation.
    std::int64_t written = vxrFHWriteBytes(vars, text->data, static_cast<std::size_t>(text->length));
    if (written > 0) vars->size += written;
  }
  VxrBasicObjectFLog(handler, event);
}
