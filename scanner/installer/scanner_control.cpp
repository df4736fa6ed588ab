// Scanner control and the common trace directory.
#include "scanner/installer/scanner_control.h"

#include "scanner/installer/file_ops.h"
#include "scanner/installer/installer.h"
#include "scanner/installer/installer_limits.h"
#include "scanner/installer/log_stream.h"
#include "scanner/installer/oxa_ini.h"
#include "scanner/installer/settings.h"
#include "scanner/installer/text_file.h"
#include "scanner/installer/unix/oxa_system.h"

namespace oxa {

namespace {

// Runs the zprobfs and zprobcfg programs of an installed home through myExec and prepares the
// shared log and trace directories. Their statuses are judged against the ignore switches in
// settings(), so one status can end the stop sequence in one run and be passed over in another.
// Directory changes go through the caller's Installer. setCommonTracePath joins both halves:
// directories first, then the library path, then the zprobcfg call that needs it.
constexpr char kLibraryPath[] = "LD_LIBRARY_PATH";
constexpr char kCommonTracePathKey[] = "common_trace_path";
// The status of a stop sequence that could not stop the scanner.
constexpr int kStopFailed = 7;

// Wider than isNonFatalOk: with ignoreUpdateErrors set, even -1 from a program that could not be
// started lets the stop sequence go on.
bool acceptable(int status) { return isNonFatalOk(status) || settings().ignoreUpdateErrors; }

}  // namespace

int myExec(const std::string &program, const std::vector<std::string> &args) {
  int status = sys::runProgram(program, args);
  // This joined text is only for the log; no shell sees it, and an argument holding a blank looks
  // like two here.
  std::string command = program;
  for (const std::string &arg : args) command += " " + arg;
  logLine("Exec '" + command + " >/dev/null 2>&1' returned " + std::to_string(status));
  return status;
}

bool isNonFatalOk(int status) { return status == 0 || settings().ignoreNonFatalErrors; }

// Each call prepends again, so two calls for one home list its bin directory twice.
void setupOxaBinPath(const std::string &home) {
  std::string path = makeFileName(home, kBinDir);
  std::optional<std::string> old = sys::getEnv(kLibraryPath);
  // An empty entry would add the current directory to the library search.
  if (old && !old->empty()) path += ":" + *old;
  (void)sys::setEnv(kLibraryPath, path);
}

int stopOxaBeforeUpdate(const std::string &home, bool disableScanners, bool stopFs) {
  std::string zprobfs = makeFileName(home, kZprobfsExe);
  std::string zprobcfg = makeFileName(home, kZprobcfgExe);
  int status = 0;
  // Without stopFs the status stays 0 and the next step runs. An unacceptable status skips all
  // later steps: if -disable returns 1 and no ignore switch is set, neither shutdown runs and the
  // result is 7.
  if (stopFs) status = myExec(zprobfs, {"-shutdown"});
  if (acceptable(status) && disableScanners) status = myExec(zprobcfg, {"-disable", "all"});
  if (acceptable(status)) {
    status = myExec(zprobcfg, {"-shutdown", "all", "-timeout", "60", "-force"});
  }
  if (acceptable(status)) status = myExec(zprobcfg, {"-shutdown", "all", "-timeout", "120"});
  return acceptable(status) ? 0 : kStopFailed;
}

int enableScanners(const std::string &home) {
  return myExec(makeFileName(home, kZprobcfgExe), {"-enable", "all"});
}

std::string readCommonTracePath(const std::string &file) {
  TextLines lines;
  if (loadTextFile(lines, file) != 0) return std::string();
  std::string prefix = std::string(kCommonTracePathKey) + "=";
  for (std::string line : lines) {
    // An overlong line is cut, not rejected, so its value comes back shortened.
    if (line.size() > limits::kTraceLineMax) line.resize(limits::kTraceLineMax);
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string value = line.substr(prefix.size());
    // For a value of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole value is erased. Leading blanks stay.
    value.erase(value.find_last_not_of(Blanks) + 1);
    return value;
  }
  return std::string();
}

int createDirectoryPath(Installer &installer, const std::string &path) {
  // Only the common directory itself is shared; the levels above it are the system's.
  int status = createPath(installer, path, kProgramDirMode);
  if (status != 0) return status;
  return createPathNew(installer, path, settings().pernithCommonDirMode, nullptr);
}

int updateCommonTracePath(Installer &installer, const std::string &home) {
  Settings &s = settings();
  std::string common = getPernithCommonDir();
  int made = createDirectoryPath(installer, common);
  logLine("Updated Pernith Common Dir='" + common + "' result=" + std::to_string(made));
  std::string oxaDir = makeFileName(common, kOxaCommonDir);
  std::string logs = makeFileName(oxaDir, kLogDir);
  made = createPathNew(installer, logs, s.commonLogDirMode, nullptr);
  logLine("Updated OXA Common Logs Dir='" + logs + "' result=" + std::to_string(made));
  // Outside single-user mode the result is 0 even when a directory could not be made; those
  // statuses are only logged.
  if (!s.applySingleUserMode) return 0;
  UmaskScope mask;
  // The bitwise | runs both calls even if the first fails, where || would skip the second.
  int result = changeFileMode(installer, oxaDir, s.commonLogDirMode) |
               changeFileMode(installer, logs, s.commonLogDirMode);
  std::string trace = readCommonTracePath(makeFileName(home, "config/Oxa.properties"));
  if (trace.empty() || trace == logs) return result;
  logLine("Updating logs dir='" + trace + "'");
  int created = 0;
  (void)createPathNew(installer, trace, s.commonLogDirMode, &created);
  std::string level = trace;
  // Fixes only the levels just made, from the deepest up: for /a/b/c with created 2, /a/b/c and
  // /a/b are changed and /a is left alone.
  for (int i = 0; i < created && !level.empty(); ++i) {
    // With a trailing slash kept, the cut below would give the same directory again and use up a
    // step.
    if (level.back() == '/') level.pop_back();
    (void)changeFileMode(installer, level, s.commonLogDirMode);
    size_t slash = level.find_last_of('/');
    level = slash == std::string::npos ? std::string() : level.substr(0, slash);
  }
  return result;
}

int setCommonTracePath(Installer &installer, const OxaIni &, const std::string &home) {
  std::string common = getPernithCommonDir();
  (void)updateCommonTracePath(installer, home);
  // Must come before myExec, since the program inherits the environment as it is when started.
  setupOxaBinPath(home);
  std::string logs = makeFileName(makeFileName(common, kOxaCommonDir), kLogDir);
  int status = myExec(makeFileName(home, kZprobcfgExe), {"-s", kCommonTracePathKey, logs});
  logLine("Setting common trace path='" + common + "' result=" + std::to_string(status));
  return status;
}

}  // namespace oxa
