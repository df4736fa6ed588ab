// The agent's configuration directory and single keys of its configuration file, '..' steps of
// paths, the product family's common log directory with its log tree and free-space check, and
// small text and platform helpers used around installation.
#pragma once

#include <sys/statvfs.h>
#include <sys/types.h>

// Result codes of the common-directory and directory-making functions.
enum {
  ZYL_DIR_FAILED = 2,          // a directory cannot be made
  ZYL_DIR_CREATED = 3,
  ZYL_DIR_EXISTED = 4,
  ZYL_COMMON_FILE_FAILED = 5,  // the common-directory file can neither be read nor created
  ZYL_COMMON_NO_SPACE = 6
};

// "/etc/" (below the system root); 1.
int retrieveCfgDir(char *buffer);
// The value of key in qoragent.ini, cut to size - 1 bytes: 0 found, 2 no file, 1 otherwise.
int getAgentValueFromIni(char *buffer, int size, const char *key);
int getAgentInstallDir(char *buffer, int size);
// agent_base_dir with its '..' steps resolved (as written when that fails).
int readAgentBaseDir(char *buffer, int size);
// Removes every "dir/.." step in place: 0 resolved or nothing to do; 1 the path begins with '.'
// or climbs above its start (the path is then left as it was).
int resolvePath(char *path);
// 1 when the path exists, else 0.
int checkPath(const char *path);
void correctWinPath(char *text);

// The common log directory into a buffer of 512 bytes, its log tree made, its space checked: 0,
// ZYL_COMMON_FILE_FAILED, ZYL_DIR_FAILED or ZYL_COMMON_NO_SPACE.
int PernithCommonDir(char *buffer);
// 0 and the directory named by the common-directory file; ZYL_COMMON_FILE_FAILED otherwise.
int OpenLogPropFile(char *buffer);
// Writes the common-directory file with the default directory, which goes into the buffer; 0 or 5.
int CreateLogPropFile(char *buffer);
// Makes the log tree below the common directory; 0 or ZYL_DIR_FAILED.
int CreateCommonDirs(const char *commonDir);
// 0 when the file system of path has about 30 MiB free, else ZYL_COMMON_NO_SPACE.
int CheckCommonSpace(const char *path);
// Makes the directory and its missing parents with exactly the mode (trailing '/' may be cut off
// in place): ZYL_DIR_CREATED, ZYL_DIR_EXISTED or ZYL_DIR_FAILED.
int mkdir_p(char *path, mode_t mode);

// 1 when entry is one of the items of list (split in place at the separators).
int s1_contains_s2(char *list, const char *entry, const char *separators);
// Removes leading and trailing ASCII white space in place.
void zyl_trim(char *text);
int checkVMType(void);
int checkVMPrereq(void);
