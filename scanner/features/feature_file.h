// Features::File: one normalised path and what the system says about it, with directory
// creation from a permission text such as "rwxr-xr-x", renames, removals and listings.
#pragma once

#include <stdint.h>

#include "scanner/features/feature_array.h"
#include "scanner/features/feature_string.h"

namespace Features {

class File;

// Decides which entries a filtered listing keeps.
class FilenameFilter {
 public:
  virtual ~FilenameFilter() = default;
  virtual bool accept(const File &directory, String name) = 0;
};

// The path is always normalised: single separators, no "." components, ".." resolved where it
// can be, and no trailing separator except for the root "/". Every operation below that another
// one uses is virtual and called as such, so a subclass that answers exists() differently also
// changes what mkdirs() does.
class File {
 public:
  static const wchar_t pathSeparatorChar;
  static const wchar_t pathSeparator[];

  File(const char *path, const char *name = nullptr);
  File(const wchar_t *path, const wchar_t *name = nullptr);
  File(const File &parent, const wchar_t *name);
  File(const String &path, const wchar_t *name = nullptr);
  File(const String &path, const String &name);
  File(const File &other) = default;
  File &operator=(const File &other) = default;
  virtual ~File() = default;

  // The text after the last "/", or the whole path without one.
  virtual String getName() const;
  virtual String getPath() const;
  virtual String getAbsolutePath() const;
  // The text before the last "/": "/" for a name directly under the root, empty for a path
  // without "/" and for the root itself.
  virtual String getParent() const;
  virtual bool exists() const;
  virtual bool canWrite() const;
  virtual bool canRead() const;
  virtual bool isFile() const;
  virtual bool isSymbolicLink() const;
  virtual bool isDirectory() const;
  virtual bool isAbsolute() const;
  // The last access time in seconds (the access stamp, as this class always answered); 0 when
  // the status cannot be read.
  virtual int64_t lastModified() const;
  // The size in bytes, INT32_MAX for a file too big for the answer; 0 without a status.
  virtual int32_t length() const;
  // Creates the directory with the mode of the permission text, under the process umask; false
  // for an invalid text.
  virtual bool mkdir(const String &permissions);
  // Renames on disk and then names the destination; true at once when both are the same path.
  virtual bool renameTo(const File &destination);
  // Creates the directory and every missing parent; false when it exists already.
  virtual bool mkdirs(const String &permissions);
  virtual int list(ObjectArray<String> &names);
  virtual int list(ObjectArray<String> &names, FilenameFilter &filter);
  // Removes a file, or else a directory.
  virtual bool del();

  // Appends the entry names but "." and ".." in the system's order; always 0, also when the
  // directory cannot be read.
  int listAllFiles(ObjectArray<String> *names);

  static String NormalizePath(const String &path);
  static String ToAbsolutePath(const String &path);

 private:
  void Create(const String &path, const String &name, bool hasName);

  String path_;
};

// Adds the mode bits of a nine-character permission text ("rwxr-x---") to mode; false, mode
// unchanged, for any other text.
[[nodiscard]] bool permissionsToLvalue(const String &text, unsigned long &mode);

}  // namespace Features
