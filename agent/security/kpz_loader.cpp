// Loads the toolkit's libraries and binds their symbols; one routine serves the four libraries.
#include "agent/security/kpz_loader.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <string>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/system.h"
#include "agent/security/kpz_symbols.h"
#include "agent/security/security_limits.h"

namespace qor::security {
namespace {

// Must match the toolkit's text byte for byte: getKpzVersionFromSCCSInfo searches for it and takes
// the version from right behind it.
constexpr char kVersionMarker[] = "@(#)ProductVersion:";
constexpr char kIgnoreFipsName[] = "VRC_IGNORE_FIPS";
constexpr char kIgnoreFipsValue[] = "yes";
// Serves the failure message only; setEnv takes the name and the value separately, so a change to
// either must be repeated here.
constexpr char kIgnoreFipsText[] = "VRC_IGNORE_FIPS=yes";

// Each slot points at the global pointer that callers use. Nulling the whole table keeps any of
// them from still pointing into a library that has been closed.
void clearPointers(const KpzLibrary &library) {
  for (size_t i = 0; i < library.count; ++i) *library.symbols[i].slot = nullptr;
}

// All or nothing: either every slot of the table is bound and the handle returned, or the result
// is NULL and no slot holds an address from this attempt.
void *loadLibrary(const KpzLibrary &library, const char *fileName) {
  if (fileName == nullptr) return nullptr;
  // RTLD_NOW makes unresolved references fail here instead of at a later call; RTLD_GLOBAL offers
  // this library's symbols to those opened after it.
  void *handle = sys::os().openLibrary(fileName, RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) {
    const char *error = sys::os().libraryError();
    ZYL_ERROR(TRACE_NETWORK, library.openFailureFormat, fileName, error != nullptr ? error : "");
    return nullptr;
  }
  for (size_t i = 0; i < library.count; ++i) {
    const KpzSymbol &symbol = library.symbols[i];
    void *address = sys::os().findSymbol(handle, symbol.symbol);
    if (address == nullptr) {
      ZYL_ERROR(TRACE_NETWORK, library.missingSymbolFormat, symbol.shownName);
      // Slots bound in earlier rounds are cleared too: if the third symbol is missing, the first
      // two already hold addresses that closeLibrary is about to invalidate.
      clearPointers(library);
      sys::os().closeLibrary(handle);
      return nullptr;
    }
    *symbol.slot = address;
  }
  for (size_t i = 0; i < library.count; ++i) {
    char text[kPointerTextSize];
    snprintf(text, sizeof text, "%p", *library.symbols[i].slot);
    ZYL_TRACE_MAX(TRACE_NETWORK, "%s = %s", library.symbols[i].shownName, text);
  }
  return handle;
}

// A NULL handle counts as success, so cleanup may run over libraries that were never loaded. The
// slots are cleared only after a successful close; after a failed one they keep their addresses.
int unloadLibrary(const KpzLibrary &library, void *handle) {
  if (handle == nullptr) return 0;
  if (sys::os().closeLibrary(handle) != 0) return -1;
  clearPointers(library);
  return 0;
}

// The library directory of the toolkit directory, traced; false (and the failure logged) when it
// does not fit.
bool libraryDirectory(const char *toolkitDir, char (&libDir)[kKpzPathSize]) {
  if (getKPZLibDir(toolkitDir, libDir, sizeof libDir) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Couldn't retrieve Kpzkit installation directory");
    return false;
  }
  ZYL_TRACE_MID(TRACE_NETWORK, "The Kpzkit installation directory is = %s", libDir);
  return true;
}

// Each library's path in the directory fits kKpzPathSize with its NUL.
bool pathsFit(const char *libDir, std::initializer_list<const char *> files) {
  for (const char *file : files)
    if (strlen(libDir) + 1 + strlen(file) + 1 > kKpzPathSize) {
      ZYL_ERROR(TRACE_NETWORK, "Couldn't build directories for the KPZKIT libraries");
      return false;
    }
  return true;
}

std::string pathOf(const char *libDir, const char *file) {
  return std::string(libDir) + "/" + file;
}

// The handle is taken by reference and becomes NULL even when the close failed, so a repeated
// unload does nothing and the failure shows only in the log.
void unloadInto(void *&handle, int (*unload)(void *), const char *failure) {
  if (unload(handle) != 0) ZYL_ERROR(TRACE_NETWORK, failure);
  handle = nullptr;
}

}  // namespace
}  // namespace qor::security

using namespace qor::security;

// These wrappers fix the symbol table and leave plain function signatures, which the step table in
// loadKpzkit and unloadInto need as function pointers.
void *loadSSLLibrary(const char *fileName) { return loadLibrary(kSslLibrarySymbols, fileName); }
void *loadKMLibrary(const char *fileName) { return loadLibrary(kKmLibrarySymbols, fileName); }
void *loadKJNILibrary(const char *fileName) { return loadLibrary(kKjniLibrarySymbols, fileName); }
void *loadVRCLibrary(const char *fileName) { return loadLibrary(kVrcLibrarySymbols, fileName); }
int unloadSSLLibrary(void *handle) { return unloadLibrary(kSslLibrarySymbols, handle); }
int unloadKMLibrary(void *handle) { return unloadLibrary(kKmLibrarySymbols, handle); }
int unloadKJNILibrary(void *handle) { return unloadLibrary(kKjniLibrarySymbols, handle); }
int unloadVRCLibrary(void *handle) { return unloadLibrary(kVrcLibrarySymbols, handle); }

int getKPZLibDir(const char *toolkitDir, char *out, int outSize) {
  if (toolkitDir == nullptr || out == nullptr || outSize <= 0) return -1;
  int length = snprintf(out, static_cast<size_t>(outSize), "%s/lib", toolkitDir);
  // snprintf returns the length the full text needs, so a cut shows as length >= outSize.
  // "/opt/kpz" gives 12 characters: outSize 13 succeeds, 12 returns -1 with a cut text left in
  // out.
  return length >= 0 && length < outSize ? 0 : -1;
}

// Sets the environment variable before any library is opened, then loads SSL, km and kjni in that
// order and reads the version last. Any failure returns -1 with the libraries of this call
// unloaded. Call unloadKpzkit before loading again, because each step overwrites its global
// handle.
int loadKpzkit(const char *toolkitDir, char *version, int versionSize) {
  char libDir[kKpzPathSize];
  if (!libraryDirectory(toolkitDir, libDir)) return -1;
  // The toolkit reads this variable; the process environment keeps its own copy of the text.
  if (qor::sys::os().setEnv(kIgnoreFipsName, kIgnoreFipsValue, true) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Couldn't put environment variable %s", kIgnoreFipsText);
    return -1;
  }
  if (const char *path = qor::sys::os().getEnv("LD_LIBRARY_PATH"))
    ZYL_TRACE_MID(TRACE_NETWORK, "LD_LIBRARY_PATH is %s", path);
  if (!pathsFit(libDir, {kKpzSslLibrary, kKpzKmLibrary, kKpzKjniLibrary})) return -1;
  struct Step {
    // A reference to the global handle, so storing a result here is what lets unloadKpzkit find
    // it.
    void *&handle;
    void *(*load)(const char *);
    const char *file;
    const char *failure;
  } steps[] = {
      {hKpzLibInst, loadSSLLibrary, kKpzSslLibrary, "The SSL library (%s) hasn't been loaded"},
      {hZtbLibInst, loadKMLibrary, kKpzKmLibrary, "The km library (%s) hasn't been loaded."},
      {hKjniLibInst, loadKJNILibrary, kKpzKjniLibrary, "The kjni library (%s) hasn't been loaded."},
  };
  for (Step &step : steps) {
    step.handle = step.load(step.file);
    if (step.handle == nullptr) {
      ZYL_ERROR(TRACE_NETWORK, step.failure, pathOf(libDir, step.file).c_str());
      // If km fails, for example, its handle is already NULL and is skipped, while the SSL library
      // is closed.
      unloadKpzkit();  // what the steps before loaded
      return -1;
    }
  }
  if (getKpzVersionFromSCCSInfo(kpzkjni_SCCSInfo, version, versionSize) != 0) {
    ZYL_ERROR(TRACE_NETWORK, "Couldn't retrieve kpzversion");
    unloadKpzkit();
    return -1;
  }
  return 0;
}

// Runs in the reverse of the load order, and can be called after a partial load or twice.
void unloadKpzkit(void) {
  unloadInto(hKjniLibInst, unloadKJNILibrary, "Couldn't unload the kjni library");
  unloadInto(hZtbLibInst, unloadKMLibrary, "Couldn't unload the km library");
  unloadInto(hKpzLibInst, unloadSSLLibrary, "Couldn't unload the SSL library");
}

// Independent of loadKpzkit: it has its own handle, and unloadKpzkit does not touch it, so it
// needs unloadVRC.
int loadVRC(const char *toolkitDir) {
  char libDir[kKpzPathSize];
  if (!libraryDirectory(toolkitDir, libDir) || !pathsFit(libDir, {kKpzVrcsLibrary})) return -1;
  hVrcsLibInst = loadVRCLibrary(kKpzVrcsLibrary);
  if (hVrcsLibInst == nullptr) {
    ZYL_ERROR(TRACE_NETWORK, "The VRC library (%s) hasn't been loaded",
              pathOf(libDir, kKpzVrcsLibrary).c_str());
    return -1;
  }
  return 0;
}

int unloadVRC(void) {
  unloadInto(hVrcsLibInst, unloadVRCLibrary, "Couldn't unload the VRC library");
  return 0;
}

// Copies the rest of the marker's line without leading blanks or carriage returns.
// "@(#)ProductVersion: 8.0.50\r\n" gives "8.0.50"; with outSize 5 it is cut to "8.0." and still
// returns 0. A missing marker gives -1 and leaves out untouched.
int getKpzVersionFromSCCSInfo(const char *text, char *out, int outSize) {
  if (text == nullptr || out == nullptr || outSize <= 0) return -1;
  const char *marker = strstr(text, kVersionMarker);
  if (marker == nullptr) return -1;
  // sizeof counts the terminating NUL, hence the - 1 to land on the first character behind the
  // marker.
  const char *p = marker + sizeof kVersionMarker - 1;
  while (*p == ' ' || *p == '\t') ++p;
  int n = 0;
  for (; *p != '\0' && *p != '\n' && n < outSize - 1; ++p)
    if (*p != '\r') out[n++] = *p;
  out[n] = '\0';
  out[outSize - 1] = '\0';
  return 0;
}
