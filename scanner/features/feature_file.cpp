// Features::File: path normalisation, path questions to the system, directory creation.
#include "scanner/features/feature_file.h"

#include <string>
#include <vector>

#include "scanner/features/unix/features_os.h"
#include "scanner/installer/unix/oxa_fs.h"

namespace Features {

const wchar_t File::pathSeparatorChar = L'/';
const wchar_t File::pathSeparator[] = L"/";

namespace {

// The pointer leads into a buffer owned by the String. It lasts until that String is converted
// again or destroyed, so it must not be kept, nor taken from a temporary that ends before its use.
const char *narrow(const String &path) { return static_cast<const char *>(path); }

bool statusOf(const String &path, bool follow, os::PathStatus *status) {
  return os::pathStatus(narrow(path), follow, status);
}

}  // namespace

// A null name turns into an empty String, so the extra flag is what tells Create that there is
// nothing to join.
File::File(const char *path, const char *name) { Create(String(path), String(name), name != nullptr); }

File::File(const wchar_t *path, const wchar_t *name) {
  Create(String(path), String(name), name != nullptr);
}

File::File(const File &parent, const wchar_t *name) {
  Create(parent.path_, String(name), name != nullptr);
}

File::File(const String &path, const wchar_t *name) { Create(path, String(name), name != nullptr); }

File::File(const String &path, const String &name) { Create(path, name, true); }

// Joins and then normalises, which all constructors but the copy rely on to keep path_ normalised.
// "/usr/" with "lib" gives "/usr/lib", and "/" with "lib" gives "/lib".
void File::Create(const String &path, const String &name, bool hasName) {
  String work(path);
  // The root keeps its separator: without it a name joined to "/" would become relative.
  while (work.length() > 1 && work.endsWith(pathSeparator)) work.deleteCharAt(work.length() - 1);
  if (hasName) {
    // An empty path gets no separator, so a name joined to it stays relative instead of landing
    // under the root.
    if (work.length() > 0 && !work.endsWith(pathSeparator)) work.concat(pathSeparatorChar);
    work.concat(name);
  }
  path_ = NormalizePath(work);
}

String File::NormalizePath(const String &path) {
  // The empty path stays empty, so that normalising twice changes nothing ("a/.." gives it).
  if (path.length() == 0) return String();
  String work(path);
  // The added separator ends the last component like the others, so the loop below needs no extra
  // step after its end.
  work.concat(pathSeparatorChar);
  // The search resumes at the same index, because a run such as "///" still holds a pair there
  // after one deletion.
  for (int32_t at = work.indexOf(String(L"//")); at >= 0; at = work.indexOf(String(L"//"), at)) {
    work.deleteCharAt(at);
  }
  bool absolute = work.charAt(0) == pathSeparatorChar;

  // The components are cut out of a copy of the text and kept as pointers into it.
  std::vector<wchar_t> chars(work.data(), work.data() + work.length() + 1);
  // The pointers stay good because chars is never resized after this. "/a/./b/../c" leaves "a" and
  // "c" here and comes out as "/a/c".
  PlainArray<const wchar_t *> kept;
  int32_t start = 0;
  for (int32_t i = 0; i < work.length(); ++i) {
    if (chars[static_cast<size_t>(i)] != pathSeparatorChar) continue;
    chars[static_cast<size_t>(i)] = 0;
    const wchar_t *component = &chars[static_cast<size_t>(start)];
    start = i + 1;
    if (*component == 0 || wcscmp(component, L".") == 0) continue;
    if (wcscmp(component, L"..") == 0) {
      int32_t last = kept.length() - 1;
      // ".." cancels a name, never another "..", and above the root there is nothing to leave.
      if (last >= 0 && wcscmp(kept[last], L"..") != 0) {
        (void)kept.removeAt(last);
        continue;
      }
      // At this point nothing is left to cancel. An absolute path drops the "..", so "/../a"
      // becomes "/a"; a relative one keeps it, so "../../a" stays as it is.
      if (absolute) continue;
    }
    (void)kept.add(component);
  }

  String result;
  if (absolute) result.concat(pathSeparatorChar);
  for (int32_t i = 0; i < kept.length(); ++i) {
    if (i > 0) result.concat(pathSeparatorChar);
    result.concat(kept[i]);
  }
  return result;
}

String File::ToAbsolutePath(const String &path) { return File(path).getAbsolutePath(); }

// Without a separator lastIndexOf gives -1 and the substring starts at 0, the whole path. For the
// root it starts past the end, which gives an empty name.
String File::getName() const { return path_.substring(path_.lastIndexOf(pathSeparatorChar) + 1); }

String File::getPath() const { return path_; }

String File::getAbsolutePath() const {
  if (isAbsolute()) return NormalizePath(path_);
  std::string cwd;
  // Without the working directory there is no absolute path to give; the root would be a
  // different path altogether.
  if (!os::workingDirectory(&cwd)) return String();
  String absolute(cwd.c_str());
  absolute.concat(pathSeparatorChar);
  absolute.concat(path_);
  return NormalizePath(absolute);
}

String File::getParent() const {
  int32_t i = path_.lastIndexOf(pathSeparatorChar);
  if (i < 0) return String();
  // The only separator is the root's.
  if (i == 0) return path_.length() == 1 ? String() : String(pathSeparator);
  // The end index of substring is inclusive, hence i - 1: in "/usr/lib" the last separator is at
  // 4, and characters 0 to 3 give "/usr".
  return path_.substring(0, i - 1);
}

bool File::exists() const { return os::canAccess(narrow(path_), os::Access::kExists); }

bool File::canWrite() const { return os::canAccess(narrow(path_), os::Access::kWrite); }

bool File::canRead() const { return os::canAccess(narrow(path_), os::Access::kRead); }

bool File::isFile() const {
  os::PathStatus status;
  // Links are followed, and whatever is not a directory counts as a file, devices and FIFOs
  // included. A path without a readable status is neither a file nor a directory.
  return statusOf(path_, true, &status) && !status.isDirectory;
}

bool File::isSymbolicLink() const {
  os::PathStatus status;
  // The link itself is asked about, not its target; following it would hide that it is a link.
  return statusOf(path_, false, &status) && status.isSymbolicLink;
}

bool File::isDirectory() const {
  os::PathStatus status;
  return statusOf(path_, true, &status) && status.isDirectory;
}

bool File::isAbsolute() const {
  // An empty path yields 0 here and so counts as relative.
  wchar_t first = path_.charAt(0);
  return first == pathSeparatorChar || first == L'\\';
}

int64_t File::lastModified() const {
  os::PathStatus status;
  return statusOf(path_, true, &status) ? status.accessTime : 0;
}

int32_t File::length() const {
  os::PathStatus status;
  if (!statusOf(path_, true, &status)) return 0;
  return status.size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(status.size);
}

bool File::mkdir(const String &permissions) {
  // permissionsToLvalue only adds bits, so the mode has to start at zero.
  unsigned long mode = 0;
  if (!permissionsToLvalue(permissions, mode)) return false;
  return os::makeDirectory(narrow(path_), static_cast<mode_t>(mode));
}

bool File::renameTo(const File &destination) {
  // Equal paths return before the disk is touched, so true does not prove that the file exists.
  if (path_.compareTo(destination.path_) == 0) return true;
  if (oxa::sys::systemFileSystem().rename(narrow(path_), narrow(destination.path_)) != 0) {
    return false;
  }
  // The object follows the file to its new name only after the rename succeeded; on failure it
  // keeps the old path.
  path_ = destination.path_;
  return true;
}

// Tries the directory itself first and climbs only when that fails. For "a/b/c" with nothing
// there, the calls go up to "a", create it, and then create "a/b" and "a/b/c" on the way back.
// Parents already made stay if a later level fails.
bool File::mkdirs(const String &permissions) {
  if (exists()) return false;
  if (mkdir(permissions)) return true;
  String parent = getParent();
  if (parent.length() == 0) return false;
  // The parent is a plain File, so the overrides of a subclass apply to the last level only, not
  // to the parents.
  File parentFile(parent);
  if (!parentFile.exists() && !parentFile.mkdirs(permissions)) return false;
  return mkdir(permissions);
}

int File::list(ObjectArray<String> &names) { return listAllFiles(&names); }

int File::list(ObjectArray<String> &names, FilenameFilter &filter) {
  // The listing is appended, so the filter below also judges, and may delete, names that were in
  // the array before the call.
  listAllFiles(&names);
  for (int32_t i = 0; i < names.length();) {
    // The index moves on only past a kept name; after a removal the next name has slid into the
    // same slot.
    if (filter.accept(*this, *names[i].item)) {
      ++i;
    } else {
      (void)names.removeAt(i);
    }
  }
  return 0;
}

bool File::del() {
  oxa::sys::FileSystem &fs = oxa::sys::systemFileSystem();
  return (isFile() ? fs.remove(narrow(path_)) : fs.removeDirectory(narrow(path_))) == 0;
}

int File::listAllFiles(ObjectArray<String> *names) {
  std::vector<std::string> entries;
  // A listing that fails part way leaves the array as it was.
  if (!oxa::sys::listDirectory(narrow(path_), &entries)) return 0;
  for (const std::string &entry : entries) (void)names->add(String(entry.c_str()));
  return 0;
}

bool permissionsToLvalue(const String &text, unsigned long &mode) {
  static const wchar_t kLetters[] = L"rwx";
  if (text.length() != 9) return false;
  // The whole text is checked before a bit is set, so a bad text leaves mode untouched.
  for (int32_t i = 0; i < 9; ++i) {
    wchar_t c = text.charAt(i);
    if (c != kLetters[i % 3] && c != L'-') return false;
  }
  for (int32_t i = 0; i < 9; ++i) {
    // The text runs from the owner's read bit down to the others' execute bit, one bit per
    // character: "rwxr-x---" adds 0400, 0200, 0100, 040 and 010, which is 0750.
    if (text.charAt(i) != L'-') mode |= 0400UL >> i;
  }
  return true;
}

}  // namespace Features
