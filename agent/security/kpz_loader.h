// Run-time loading of the toolkit: the SSL group (SSL, key-management and version libraries) and
// the crypto library, each bound into the pointers of kpz_api.h or not at all.
//
// The libraries are opened by their bare file names, so the process must have been started with
// LD_LIBRARY_PATH beginning with the toolkit's library directory (getKPZLibDir).
#pragma once

// File names of the toolkit's libraries.
constexpr char kKpzSslLibrary[] = "libkpz7ssl.so";
constexpr char kKpzKmLibrary[] = "libkpz7km.so";
constexpr char kKpzKjniLibrary[] = "libkpz7kjni.so";
constexpr char kKpzVrcsLibrary[] = "libkpz7vrcs.so";

// directory + "/lib" into out; 0, or -1 when it does not fit with its NUL.
[[nodiscard]] int getKPZLibDir(const char *toolkitDir, char *out, int outSize);

// Loads the SSL group and copies the toolkit version into version; 0, or -1 with nothing of the
// group left loaded.
[[nodiscard]] int loadKpzkit(const char *toolkitDir, char *version, int versionSize);
// Unloads the version, key-management and SSL libraries; failures are only logged.
void unloadKpzkit(void);
// The crypto library alone; 0 or -1.
[[nodiscard]] int loadVRC(const char *toolkitDir);
// 0; a failure is only logged.
int unloadVRC(void);

// One library each: the handle with all its pointers bound, or NULL (nothing bound, the library
// closed again).
void *loadSSLLibrary(const char *fileName);
void *loadKMLibrary(const char *fileName);
void *loadKJNILibrary(const char *fileName);
void *loadVRCLibrary(const char *fileName);
// 0 (also for NULL) with the library's pointers cleared, or -1 when the system refuses to close
// it (the pointers then stay set).
int unloadSSLLibrary(void *handle);
int unloadKMLibrary(void *handle);
int unloadKJNILibrary(void *handle);
int unloadVRCLibrary(void *handle);

// The version after "@(#)ProductVersion:" (blanks and tabs skipped, up to the line end, carriage
// returns dropped, cut to outSize - 1); 0, or -1 without the marker.
[[nodiscard]] int getKpzVersionFromSCCSInfo(const char *text, char *out, int outSize);
