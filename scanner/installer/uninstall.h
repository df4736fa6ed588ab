// The removal of the scanner package for one exploiter, entirely for the last one, and the
// directory deletions the procedures use.
#pragma once

#include <string>

namespace oxa {

class Installer;
struct OxaIni;

// Removes the exploiter (incoming's exploiters field) from existing; the files go only when no
// exploiter is left: the scanner is stopped, the indexed files and the package's directories,
// the common log directories and the registry are deleted. 0; 7 not stopped; the registry
// writer's status when only the entry was updated; 10 when the home is not an OXA home or
// something of it remained (each remaining path is logged).
[[nodiscard]] int performUninstall(Installer &installer, OxaIni &existing, const OxaIni &incoming,
                                   const std::string &indexPath);
// deleteTree of base joined with sub (base itself when sub is empty), the directory included;
// always 0.
int clearAndRemoveDir(Installer &installer, const std::string &base, const std::string &sub,
                      bool recursive);
// The same, keeping the directory (and, when recursive, its sub-directories); always 0.
int clearAndRemoveFiles(Installer &installer, const std::string &base, const std::string &sub,
                        bool recursive);
// Whether a whole directory tree may be deleted as an OXA home: not "/", not a top-level
// directory, not a link, and holding the package's own marker (install/oxa_install.properties or
// OXA_files). Logs why not.
bool isRemovableHome(const std::string &home);
// Logs every path left below home (and home itself); true when nothing is left.
bool reportRemains(const std::string &home);

}  // namespace oxa
