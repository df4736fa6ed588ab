// Package extraction and the installed-file index.
#include "scanner/installer/extraction.h"

#include "scanner/installer/file_ops.h"
#include "scanner/installer/installer.h"
#include "scanner/installer/log_stream.h"
#include "scanner/installer/oxa_ini.h"
#include "scanner/installer/settings.h"
#include "scanner/installer/text_file.h"
#include "scanner/installer/zip_file.h"

namespace oxa {

namespace {

// Unpacks the package's directories below the home and keeps a text index of the installed paths,
// one per line. extractOxaFiles runs the extraction steps, gathers the written paths and merges
// them into the index once the last step has succeeded. An update loads the index into a sorted
// set, changes it there and writes it back whole. cleanFilesFromList reads the same list to delete
// what it names.
constexpr char kIndexHeader[] = "# File created by OXA: ";
constexpr mode_t kExtractMode = 0755;
constexpr mode_t kInstallDirMode = 0750;
constexpr mode_t kIndexDirMode = 0755;

// The files the scanner programs make at run time, below the home.
const char *const kRunTimeFiles[] = {
    "bin/liboxa.so",  "bin/zprobuse",          "bin/zprobuse.so", "bin/zprobnet", "bin/zprobnet.so",
    "config/Oxa.tmp", "config/SingleUserMode", "oxa.log",         "oxa.log.bak",
};

std::string statusText(int status) {
  return std::to_string(status) + " (" + fmErrorToString(status) + ")";
}

// True when path is absolute, lies below home and has no empty, "." or ".." component.
bool isNormalisedBelow(const std::string &path, const std::string &home) {
  // The closing slash keeps a sibling out: with home /opt/oxa, /opt/oxa2/f does not match
  // /opt/oxa/.
  std::string base = hasTrailingPathSeparator(home) ? home : home + "/";
  if (home.empty() || path.size() <= base.size() || path.compare(0, base.size(), base) != 0) {
    return false;
  }
  size_t at = base.size();
  // The <= lets a trailing slash show up as an empty last component: for home /h, the path /h/a/
  // reaches at = 5 = size and is refused.
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string component = path.substr(at, slash - at);
    if (component.empty() || component == "." || component == "..") return false;
    at = slash + 1;
  }
  // A system call would stop at a NUL and act on a shorter path than the one checked here.
  return path.find('\0') == std::string::npos;
}

}  // namespace

int extractFromQBK(Installer &installer, const ZipFile &zip, const std::string &home,
                   const std::string &dir, mode_t mode, std::vector<std::string> *written) {
  // The slash after dir keeps bin from also matching members under bin2/.
  return extractFiles(installer, zip, packagePrefix() + dir + "/", makeFileName(home, dir), mode,
                      nullptr, written);
}

int extractOxaFiles(const std::string &packagePath, Installer &installer, const OxaIni &ini,
                    bool withProperties, const std::string *indexPath) {
  logLine("Starting file extraction...");
  ZipFile zip(packagePath);
  if (zip.entries().empty()) {
    logLine("*** Error: package not found or not valid.");
    return 1;
  }
  const std::string &home = ini.homeDir;
  std::vector<std::string> written;
  int status;
  {
    UmaskScope mask;
    status = extractFromQBK(installer, zip, home, kBinDir, kExtractMode, &written);
    if (status == kFileOpOk) {
      status = extractFromQBK(installer, zip, home, kPropertiesDir, kExtractMode, &written);
    }
    if (status == kFileOpOk) {
      std::string destination = makeFileName(home, kCfgDir);
      std::string prefix = packagePrefix() + kCfgDir + "/";
      // Holds full member names, as extractFiles compares them before it strips the prefix. Left
      // empty, it excludes nothing.
      std::string exclusions;
      if (!withProperties) addToList(exclusions, prefix + kOxaProps);
      logLine("Extracting configs to '" + destination + "'");
      status =
          extractFiles(installer, zip, prefix, destination, kExtractMode, &exclusions, &written);
    }
    if (status == kFileOpOk) {
      std::string xss = std::string(kCfgDir) + "/" + kCfgXssDir;
      status = extractFromQBK(installer, zip, home, xss, kExtractMode, &written);
    }
    if (status == kFileOpOk) {
      status = extractFromQBK(installer, zip, home, kAuxDirInstall, kInstallDirMode, &written);
    }
  }
  // Returns before the index is touched; what was already extracted stays recorded for the
  // caller's rollback.
  if (status != kFileOpOk) {
    logLine("File extraction failed, error = " + statusText(status));
    return status;
  }
  if (indexPath != nullptr) {
    IndexSet index;
    load_indexed_files(*indexPath, index);
    // The set absorbs repeats: members below config/xss match the config prefix too, so their
    // paths are gathered twice.
    index.insert(written.begin(), written.end());
    fix_indexed_files(ini, index);
    // The files are in place by now, so a failure here is logged as a warning and the result stays
    // 0.
    if (createPath(installer, *indexPath, kIndexDirMode) != kFileOpOk ||
        save_indexed_files(*indexPath, index, &installer) != kFileOpOk) {
      logLine("Warning! Failed to create install log file: " + *indexPath);
    }
  }
  return kFileOpOk;
}

void load_indexed_files(const std::string &indexPath, IndexSet &set) {
  TextLines lines;
  if (loadTextFile(lines, indexPath) != 0) return;
  for (const std::string &line : lines) {
    if (!line.empty() && line[0] != '#') set.insert(line);
  }
}

int save_indexed_files(const std::string &indexPath, const IndexSet &set, Installer *installer) {
  // The header starts with "#", which load_indexed_files skips, so rewriting does not pile up
  // headers.
  std::string text = std::string(kIndexHeader) + kVersionStamp + "\n";
  for (const std::string &path : set) text += path + "\n";
  if (installer != nullptr) return replaceFileContent(*installer, indexPath, text, kIndexFileMode);
  return writeNewContent(sys::systemFileSystem(), indexPath, text, kIndexFileMode);
}

void fix_indexed_files(const OxaIni &ini, IndexSet &set) {
  for (const char *file : kRunTimeFiles) set.insert(makeFileName(ini.homeDir, file));
}

void apply_fix_to_oxa_files(const OxaIni &ini, const std::string &indexPath) {
  IndexSet set;
  // A missing index is no error: the run-time files alone then form a new one.
  load_indexed_files(indexPath, set);
  fix_indexed_files(ini, set);
  (void)save_indexed_files(indexPath, set);
}

int addToIndex(Installer &installer, const std::string &indexPath, const std::string &path) {
  IndexSet set;
  load_indexed_files(indexPath, set);
  set.insert(path);
  // Must come before the save, which creates its new file beside the index and needs the
  // directory.
  int status = createPath(installer, indexPath, kIndexDirMode);
  return status != kFileOpOk ? status : save_indexed_files(indexPath, set, &installer);
}

bool cleanFilesFromList(const std::string &indexPath, const std::string &home) {
  TextLines lines;
  if (indexPath.empty() || loadTextFile(lines, indexPath) != 0) return false;
  bool processed = false;
  for (const std::string &line : lines) {
    if (!line.empty() && line[0] == '#') continue;
    if (!isNormalisedBelow(line, home)) {
      logLine("RM FILE skipped, not a file of " + home + ": " + line);
      continue;
    }
    logLine("RM FILE: " + line);
    (void)sys::systemFileSystem().remove(line);
    // Set even when the removal failed, so a list whose files are already gone still counts and
    // its index goes too.
    processed = true;
  }
  // If no line lay below home, for instance because home is wrong, the index is kept.
  if (processed) (void)sys::systemFileSystem().remove(indexPath);
  return processed;
}

int makeDirectory(Installer &installer, const std::string &base, const std::string &dir,
                  mode_t mode) {
  // createPath stops at the last slash, so the added one makes dir itself a level: /h and install
  // give /h/install/. Missing levels above get the same mode.
  int status = createPath(installer, makeFileName(base, dir + "/"), mode);
  if (status != kFileOpOk) {
    logLine("Error creating dir " + dir + " in " + base + " result=" + statusText(status));
  }
  return status;
}

int createExtraDirectories(Installer &installer, const std::string &home) {
  UmaskScope mask;
  return makeDirectory(installer, home, kAuxDirInstall, kInstallDirMode) == kFileOpOk ? 0 : -1;
}

}  // namespace oxa
