// Extraction of the package's directories into the scanner home under the run's transaction, and
// the installed-file index OXA_files that lists every file the installation owns.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace oxa {

class Installer;
class ZipFile;
struct OxaIni;

// The index's paths, in ascending byte order, each once.
using IndexSet = std::set<std::string>;

// Extracts bin, properties, config (without config/Oxa.properties unless withProperties),
// config/xss and install into ini's home, in this order, each only after the previous one
// succeeded. With an index path the index is rewritten after a successful extraction with its old
// paths, the written files and the scanners' run-time files (recorded for the rollback); after a
// failure the old index stays as it was. 0; 1 the package cannot be read; else the failing
// step's file-operation status.
[[nodiscard]] int extractOxaFiles(const std::string &packagePath, Installer &installer,
                                  const OxaIni &ini, bool withProperties,
                                  const std::string *indexPath);
// Extracts the members under the package directory dir into home joined with dir; the written
// files are appended to written (when given).
[[nodiscard]] int extractFromQBK(Installer &installer, const ZipFile &zip, const std::string &home,
                                 const std::string &dir, mode_t mode,
                                 std::vector<std::string> *written);

// Adds the index's paths to set (lines that are empty or start with "#" are passed over); a
// missing index adds nothing.
void load_indexed_files(const std::string &indexPath, IndexSet &set);
// Rewrites the index (mode 0644) with its header line and the set, under the event log when an
// installer is given; a file-operation status.
[[nodiscard]] int save_indexed_files(const std::string &indexPath, const IndexSet &set,
                                     Installer *installer = nullptr);
// Adds the files that the scanner programs create at run time below ini's home.
void fix_indexed_files(const OxaIni &ini, IndexSet &set);
// Loads the index, adds those files and saves it again (not recorded).
void apply_fix_to_oxa_files(const OxaIni &ini, const std::string &indexPath);
// Adds one path to the index under the event log; a file-operation status.
[[nodiscard]] int addToIndex(Installer &installer, const std::string &indexPath,
                             const std::string &path);
// Deletes the files the index lists ("RM FILE: " for each) and then the index itself. Only
// normalised absolute paths inside home are deleted; others are logged and kept. True when a
// listed file was processed.
bool cleanFilesFromList(const std::string &indexPath, const std::string &home);

// Creates base joined with dir and every missing level above it with mode, recorded; logs a
// failure. The file-operation status.
[[nodiscard]] int makeDirectory(Installer &installer, const std::string &base,
                                const std::string &dir, mode_t mode);
// Makes the home's "install" directory (0750); 0, or -1.
[[nodiscard]] int createExtraDirectories(Installer &installer, const std::string &home);

}  // namespace oxa
