// File, directory and host helpers of the agent and its setup tool.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include "agent/common/utility/zyl_containers.h"
#include "agent/common/utility/zyl_int64.h"

// One file mapping.
typedef struct MappedFile {
  void *address;
  int length;
  int descriptor;
} MappedFile;

// Files.
// Sets the permission mode of an existing file (a symbolic link is refused); 0, or -1.
int zyl_chmod(const char *path, mode_t mode);
// Copies source to destination (replaced when overwrite is 1, else it must not exist) with the
// source's mode; 0, or 1 examine source, 2 open, 3 destination exists, 4 read, 5 write, 6 mode.
int zyl_fcopy(const char *source, const char *destination, int overwrite);
// Removes a file (0 also when there is none), -3 on failure.
int zyl_fremove(const char *path);
// Renames, replacing a file at the new path; 0, or -3.
int zyl_frename(const char *from, const char *to);
// Replaces in each 2048-byte chunk of the file the first occurrence of search lying wholly inside
// it; 0, or 1 examine, 2 open, 3 temporary file, 4 read, 5/6 write, 9 rename.
int stringReplaceInFile(const char *path, const char *search, const char *replacement);
// 0 when a line holds anything once cut at '#' and trimmed; 1 otherwise (also when unreadable).
int isFileEmpty(const char *path);
zyl_int64 zyl_get_file_size(const char *path);
// Maps length bytes at offset (align 1: rounded out to whole pages); write 1: writable, and the
// file is created when missing. The address, or (void *) -1.
void *zyl_file_mmap(const char *path, int offset, int length, int align, int write,
                    MappedFile **mapping);
int zyl_file_munmap(MappedFile **mapping);
long zyl_get_page_size(void);
unsigned long zyl_page_off(unsigned long value);
unsigned long zyl_page_align(unsigned long value, int down);

// Directories.
// Creates a directory and its missing parents (mode 0700); 0 also for an existing directory, 1.
int zyl_mkdir(const char *path);
// Removes a directory tree of directories and regular files; links below it are removed, never
// followed. 0, or 1.
int zyl_rmdir(const char *path);
// Appends every entry name ("." and ".." too) as a 1024-byte element; 1, or 0.
int listDirectory(const char *path, List *names);

typedef int (*DirEntryCallback)(const char *directory, const char *name, int isDirectory,
                                void *context);
// Calls the callback for every entry (symbolic links are passed as entries, never followed);
// the last callback result, 1 when none ran or the directory cannot be listed, 0 path too long.
int foreachDirEntry(const char *path, DirEntryCallback callback, void *context, int recursive);
// Callbacks: copy a regular file into the directory named by context; remove a file entry.
int copyFileToDir(const char *directory, const char *name, int isDirectory, void *context);
int deleteFile(const char *directory, const char *name, int isDirectory, void *context);
// Copies sourceDir/base over destinationDir/base, base being fileName's last component.
int moveFile(const char *destinationDir, const char *fileName, const char *sourceDir);
// Appends the 1024-byte paths of the directory's regular files ending with suffix; the number
// appended, 0 when the directory cannot be opened, -1 on failure.
int getFiles(List *paths, const char *directory, const char *suffix);

// Host and defaults.
int zyl_get_hostname(char *buffer, int size);
int is_ip_ok(char *destination, int size, const char *address);
int getConfDir(char *buffer, int size);
// The default temporary directory, created when missing; it is used only when it is a directory
// owned by the effective user and not writable by others: 0, else -1 with an empty buffer.
int defaultTempDir(char *buffer, int size);
int getBaseDir(void);
// A pseudo-random number below n (0 for n 0).
unsigned zyl_rand(unsigned n);
