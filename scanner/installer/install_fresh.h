// The fresh installation of the scanner package into a home without a registered installation,
// the install-type rules, and the steps the update shares with it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace oxa {

class Installer;
struct OxaIni;

// "local" or "global".
const char *getInstallTypeName(bool local);
// From the install-type file under dir: 0 no readable file, 1 "local", 2 any other value or no
// such key.
int getExistingInstallType(const std::string &dir);
// Whether an installation of the type may go into dir (a dir without the file takes either);
// logs why not.
bool isInstallationCompatible(bool local, const std::string &dir);
// True when the real user is root.
bool isUserAdministrator();

// Replaces the home, configuration-root and common-directory tokens in the install script (the
// old content kept for the rollback); a missing script is no error. 0, or the load or save status.
int updateVariablesInScriptFile(Installer &installer, const std::string &script,
                                const std::string &home, const std::string &commonDir);
// The five scripts in the home's install directory, with the home and the common directory.
void updateInstallScripts(Installer &installer, const std::string &home);
// Logs "Saving INI file to " and writes the registry of the current install type.
[[nodiscard]] int saveOxaIni(Installer &installer, const OxaIni &ini);
// When -r asked for it: creates the single-user flag file in the home's config directory and
// lists it in the index, both recorded; logs a failure.
void createSingleUserFlagFile(Installer &installer, const std::string &home,
                              const std::string &indexPath);
// Switches the single-user modes on when the home's flag file is there.
void readSingleUserFlagFile(const std::string &home);
// Logs intro and the path, loads the file; logs "Could not load property file" on failure. The
// load status.
int loadPropertyFile(const char *intro, const std::string &path, std::vector<std::string> &lines);
// Loads a properties file, replaces each {token, value}, saves it (kept for the rollback).
// 0, or the load or save status (with "Could not load property file" or "Could not save property
// file").
int customizePropertyFile(Installer &installer, const std::string &path,
                          const std::vector<std::pair<std::string, std::string>> &tokens);

// Extracts the package into ini's home, makes cache_data, bin/etc and install, fills the property
// files and scripts, registers the exploiter (when registerIni), writes the install-type file and
// points the scanners' trace output to the common directory. Everything is recorded, so that the
// caller's rollback undoes a failure. 0, or the failing step's status (-1: an extra directory or
// the install-type file).
[[nodiscard]] int performFreshInstallation(Installer &installer, OxaIni &ini,
                                           const std::string &indexPath, bool registerIni);

}  // namespace oxa
