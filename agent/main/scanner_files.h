// The scanner's configuration and catalogue files as the agent keeps them in its scanner
// directory: whether a version is present, its fetch from the server or copy from a local
// directory, the names that carry versions, and the removal of files no cached version keeps.
#pragma once

#include "agent/common/utility/zyl_int64.h"

// The version of a scanner file; {0, 0}: no file. A configuration file's minor is 0.
typedef struct ZylVersion {
  zyl_int64 major;
  zyl_int64 minor;
} ZylVersion;

ZylVersion makeZylVersion(zyl_int64 major, zyl_int64 minor);
// 0 equal, 1 a greater, -1 a smaller; majors first, then minors, both signed.
int cmpZylVersion(ZylVersion a, ZylVersion b);

// Sizes of the texts the name functions write.
constexpr int kScannerBaseNameSize = 1024;
constexpr int kScannerExtensionSize = 256;

// Makes the file of the announced version present (fetched, or copied from localDir when given);
// the version now present. fileType 0-5 (5 catalogue, with osName its platform; "" or NULL for a
// configuration file); *hashOut receives the hash of a fetched file when given.
ZylVersion updateScannerFile(int fileType, const char *localDir, const char *osName,
                             zyl_int64 fileHash, ZylVersion cached, ZylVersion announced,
                             zyl_int64 *hashOut);
// The received version, or cached on failure.
ZylVersion updateScannerFileRemote(int fileType, const char *osName, zyl_int64 fileHash,
                                   ZylVersion cached, zyl_int64 *hashOut);
// announced, or cached on failure. platform is the directory name ("" for configurations).
ZylVersion updateScannerFileLocal(int fileType, const char *localDir, const char *platform,
                                  ZylVersion cached, ZylVersion announced);

// prefix + major + "." + minor into out (kScannerBaseNameSize bytes); 0, or 6.
int buildScannerFileBasename(char *out, int fileType, zyl_int64 major, zyl_int64 minor);
// 1 when the name is prefix + version + extension (prefixOut kScannerBaseNameSize bytes,
// extensionOut kScannerExtensionSize bytes, both optional), else 0.
int tokenizeScannerFilename(const char *name, char *prefixOut, ZylVersion *versionOut,
                            char *extensionOut);
// 1 keep, 0 remove: a file with a version that the cache no longer holds.
int isScannerFileAllowed(const char *name, const char *subDirectory);
// Removes the outdated files below scannerDir + subDirectory ("" the whole directory).
void cleanUpScannerDir(const char *subDirectory);

// One row of the kept files' table: the name's key and the cache ids of the major and minor
// (-1: a configuration file).
typedef struct ParamIdPair {
  const char *key;
  int majorId;
  int minorId;
} ParamIdPair;
ParamIdPair makeParamIdPair(const char *key, int majorId, int minorId);

// Removes every trailing '/' and '\' of the path in place.
void stripOsSepChar(char *path);
