// Control of the scanner package's own programs while the installer replaces or removes them:
// the stop sequence, the re-enable after an upgrade, and the common trace directory.
#pragma once

#include <string>
#include <vector>

namespace oxa {

class Installer;
struct OxaIni;

// Starts program directly with args, each passed unchanged as one argument, output and errors on
// the null device, waits for it and logs the command and its status. The wait status (0: exited
// with 0), -1 when it could not be started.
int myExec(const std::string &program, const std::vector<std::string> &args);
// Status 0, or any status when non-fatal errors are ignored (-z).
bool isNonFatalOk(int status);
// Puts home's bin directory in front of LD_LIBRARY_PATH for every program started later (an
// unset or empty variable becomes the directory alone).
void setupOxaBinPath(const std::string &home);
// The stop sequence: zprobfs -shutdown (when stopFs), zprobcfg -disable all (when
// disableScanners), zprobcfg -shutdown all -timeout 60 -force, zprobcfg -shutdown all -timeout
// 120, each while the previous status is acceptable. 0, or 7.
[[nodiscard]] int stopOxaBeforeUpdate(const std::string &home, bool disableScanners, bool stopFs);
// zprobcfg -enable all; the status.
int enableScanners(const std::string &home);
// The value of the first line starting with "common_trace_path=" (trailing blanks removed); ""
// when the file cannot be read or has none.
std::string readCommonTracePath(const std::string &file);
// Makes path with the common directory's mode, the missing levels above it with 0755; recorded.
[[nodiscard]] int createDirectoryPath(Installer &installer, const std::string &path);
// Makes the common directory and its OXA/logs below it; in single-user mode also fixes their
// modes and makes the trace directory that config/Oxa.properties names. 0, or 13.
int updateCommonTracePath(Installer &installer, const std::string &home);
// updateCommonTracePath, then zprobcfg -s common_trace_path <common dir>/OXA/logs; its status.
int setCommonTracePath(Installer &installer, const OxaIni &ini, const std::string &home);

}  // namespace oxa
