// The programs the setup tool runs: the software-distribution component's lookup, the scanner
// package's installer, and the agent's start and registration request.
#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/system.h"
#include "agent/install/qorsetup.h"
#include "agent/install/response_file.h"
#include "agent/main/service_control.h"

using namespace qor::setup;
using qor::sys::os;

namespace {

// The arguments joined by blanks for a trace, at most max bytes.
std::string joined(const std::vector<std::string> &args, size_t max) {
  std::string text;
  // A blank is added once the text has content, so {"i", "-s"} becomes "i -s" with nothing in
  // front.
  for (const std::string &arg : args) text += (text.empty() ? "" : " ") + arg;
  if (text.size() > max) text.resize(max);
  return text;
}

// The pointers borrow the storage of the strings in args, so args must stay alive and unchanged
// until the child has been started. The closing null marks the end of the list.
std::vector<const char *> argvOf(const std::vector<std::string> &args) {
  std::vector<const char *> argv;
  for (const std::string &arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return argv;
}

// The scanner installer's command line; false when an argument does not fit its buffer.
bool installerArgs(const RunState &run, std::vector<std::string> *args) {
  // The paths below are appended without a separator, so installDir must already end in '/':
  // "/opt/q/" gives "/opt/q/utilities/oxa/zoxainst".
  std::string install = run.installDir;
  *args = {install + "utilities/oxa/zoxainst", "i", kProductId, "-s",
           install + "utilities/oxa/oxa.qbk"};
  // The option and its path are two separate arguments, and an empty path leaves out both.
  if (getOXAInstallPath()[0] != '\0') {
    args->push_back("-d");
    args->push_back(getOXAInstallPath());
  }
  if (getOXASingleUserMode() == 1) args->push_back("-r");
  // An argument of exactly kInstallerArgSize characters is refused too, as its closing zero byte
  // would need one more. The list stays filled on failure, because installScannerPackage traces it
  // then.
  for (const std::string &arg : *args)
    if (arg.size() >= kInstallerArgSize) return false;
  // Five fixed arguments, two for the path and one for single-user mode make at most eight to hold
  // against the limit.
  return static_cast<int>(args->size()) <= kInstallerArgs;
}

}  // namespace

namespace qor::setup {

// The unfinished line is carried from block to block: "ab\ncd" followed by "e\n" yields "ab" and
// "cde". An empty line in the middle is handed over as an empty text.
int readOutputLines(int fd, const std::function<void(const std::string &)> &line) {
  std::string pending;
  char block[kReadBlock];
  for (;;) {
    ssize_t n = os().read(fd, block, sizeof block);
    // A signal can interrupt the read before data arrives. That is neither an error nor the end,
    // so the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    // The lines handed over so far stand, but an unfinished one is dropped.
    if (n < 0) return errno;
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (block[i] == '\n') {
        line(pending);
        pending.clear();
      } else if (pending.size() < kOutputLineMax) {
        // Bytes beyond the limit are still read but dropped up to the next line feed, so a long
        // line is cut and not split into two.
        pending += block[i];
      }
    }
  }
  if (!pending.empty()) line(pending);
  return 0;
}

}  // namespace qor::setup

// The output is read to its end before the child is waited for. In the other order a child that
// fills the pipe would block in its write while the tool waits for its exit.
int execylw(const char *const argv[], const ZylChildEnvVar *vars, int count,
            std::vector<std::string> *lines, int *exitCode, int flags) {
  std::vector<std::string> args;
  for (int i = 0; argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
  ZYL_TRACE_MIN(TRACE_INSTALL, "Executing the following YLWCLI command: \"%s\"",
                joined(args, kCommandTraceMax).c_str());
  int out = -1;
  ChildProcessRecord child;
  // exitCode is not touched on this path, so the caller must have given it a start value.
  if (zyl_popen_env(argv, vars, count, nullptr, &out, &child, flags) == 0) return 0;
  int error = readOutputLines(out, [&](const std::string &text) {
    ZYL_TRACE_MIN(TRACE_INSTALL, "YLWCLI stdout: \"%s\"", text.c_str());
    if (lines != nullptr) lines->push_back(text);
  });
  if (error != 0)
    ZYL_ERROR(TRACE_INSTALL, "Error: error reading from YLWCLI stdout (errno: %d)", error);
  // This runs after a failed read as well, so that the child is still collected and its exit code
  // stored.
  zyl_pclose(nullptr, &out, &child, exitCode, flags);
  ZYL_TRACE_MIN(TRACE_INSTALL, "YLWCLI command executed (rc = %d)", *exitCode);
  return 1;
}

// The answer is the first output line of zylwvar, trimmed. The function fails when the command
// does not start, ends with a code other than 0, prints nothing or prints a path that does not
// fit, and out is then left unwritten.
int get_directory_ylwdis(const char *componentDir, char *out, int length) {
  std::string bin = joinWithSlash(componentDir, "bin", kDistributionPathMax);
  std::string lib = joinWithSlash(componentDir, "lib", kDistributionPathMax);
  if (bin.empty() || lib.empty()) return 0;
  ZYL_TRACE_MIN(TRACE_INSTALL, "YLWCLI BIN = %s, LIB = %s", bin.c_str(), lib.c_str());
  // The other product's directories are the component's own: no later child, the agent
  // included, may find its programs or libraries there.
  const ZylChildEnvVar vars[] = {{"YLWDIS_INI_SECTION", kProductId, ZYL_ENV_SET},
                                 {"PATH", bin.c_str(), ZYL_ENV_PREPEND},
                                 {"LD_LIBRARY_PATH", lib.c_str(), ZYL_ENV_PREPEND},
                                 {"LIBPATH", lib.c_str(), ZYL_ENV_PREPEND},
                                 {"SHLIB_PATH", lib.c_str(), ZYL_ENV_PREPEND}};
  const char *argv[] = {"zylwvar", "-g", "product_dir", nullptr};
  std::vector<std::string> lines;
  int rc = -1;
  // The count must match the entries of vars. rc starts at -1, so the trace shows -1 for a command
  // that was not started.
  if (execylw(argv, vars, 5, &lines, &rc, ZYL_WAITPID_PROCESS) == 0 || rc != 0) {
    ZYL_ERROR(TRACE_INSTALL, "Error: YLWCLI %s cmd failed (rc=%d)", argv[0], rc);
    return 0;
  }
  if (lines.empty()) {
    ZYL_ERROR(TRACE_INSTALL, "Error: getNext tmp_directory = NULL");
    return 0;
  }
  std::string dir = lines.front();
  // The trim works on the characters and cannot change the string's own size, so the resize
  // afterwards shortens it to the first zero byte.
  zyl_trim(dir.data());
  dir.resize(strlen(dir.c_str()));
  // The test for length <= 0 comes first, since the cast would turn a negative length into a huge
  // one. A path of 10 characters needs a length of at least 11.
  if (length <= 0 || dir.size() >= static_cast<size_t>(length) || dir.size() >= kParamSize) {
    ZYL_ERROR(TRACE_INSTALL, "Error: YLWCLI directory too long: %s", dir.c_str());
    return 0;
  }
  memcpy(out, dir.c_str(), dir.size() + 1);
  ZYL_TRACE_MIN(TRACE_INSTALL, "get_directory_ylwdis() function successfully executed: %s", out);
  return 1;
}

void check_OXA_install(int outputFd, ChildProcessRecord *child, int *exitCode) {
  int error = readOutputLines(outputFd, [](const std::string &text) {
    ZYL_TRACE_MIN(TRACE_INSTALL, "OXA install stdout: \"%s\"", text.c_str());
  });
  if (error != 0)
    ZYL_ERROR(TRACE_INSTALL, "Error: error reading from OXA install stdout (errno: %d)", error);
  *exitCode = -1;
  // The -1 stored before this call remains if no exit code is delivered, and installScannerPackage
  // treats it as a failure.
  zyl_pclose(nullptr, &outputFd, child, exitCode, ZYL_WAITPID_PROCESS);
  ZYL_TRACE_MIN(TRACE_INSTALL, "OXA install command executed (rc = %d)", *exitCode);
}

namespace qor::setup {

// A command line that does not fit, an installer that does not start and an exit code other than 0
// end alike: message MSG_OXA and SETUP_OXA_FAILED, which ends the run before the agent is started.
int installScannerPackage(const RunState &run) {
  std::vector<std::string> args;
  if (!installerArgs(run, &args)) {
    ZYL_ERROR(TRACE_INSTALL, "Install OXA error, argument too long: %s",
              joined(args, kCommandTraceMax).c_str());
    printNlsMsg(MSG_OXA);
    return SETUP_OXA_FAILED;
  }
  ZYL_TRACE_MIN(TRACE_INSTALL, "OXA install command: %s", joined(args, kCommandTraceMax).c_str());
  // argv points into args, which must not be changed from here on.
  std::vector<const char *> argv = argvOf(args);
  int out = -1;
  ChildProcessRecord child;
  if (zyl_popen(argv.data(), nullptr, &out, &child, ZYL_WAITPID_PROCESS) == 0) {
    ZYL_ERROR(TRACE_INSTALL, "Install OXA error, zyl_popen error.");
    printNlsMsg(MSG_OXA);
    return SETUP_OXA_FAILED;
  }
  int rc = -1;
  check_OXA_install(out, &child, &rc);
  if (rc != 0) {
    ZYL_ERROR(TRACE_INSTALL, "Install OXA error rc=%d", rc);
    printNlsMsg(MSG_OXA);
    return SETUP_OXA_FAILED;
  }
  ZYL_TRACE_MIN(TRACE_INSTALL, "Agent installed OXA successful");
  return SETUP_OK;
}

// Only a failed service start makes this step fail. The registration request follows it and cannot
// change the result.
int startAndRegister(const RunState &run) {
  ZYL_TRACE_MIN(TRACE_INSTALL, "Try to start agent");
  int rc = startService(run.installDir);
  if (rc != 0) {
    ZYL_ERROR(TRACE_INSTALL, "Start Service error (rc=%d)", rc);
    printNlsMsg(MSG_START);
    return SETUP_START_FAILED;
  }
  ZYL_TRACE_MIN(TRACE_INSTALL, "Agent starts successful");
  // The registration's outcome is the agent's to report; the run only records it.
  std::string program = std::string(run.installDir) + "qoragent";
  std::string command = program + " -p";
  const char *argv[] = {program.c_str(), "-p", nullptr};
  int exitCode = -1;
  // The value 1 is taken as success here. exitCode is collected but not evaluated.
  if (zyl_system_argv(0, argv, nullptr, ZYL_WAITPID_PROCESS, &exitCode) == 1)
    ZYL_TRACE_MIN(TRACE_INSTALL, "Following command was run successfully: %s", command.c_str());
  else
    ZYL_ERROR(TRACE_INSTALL, "Error running command: %s, with errno:%d", command.c_str(), errno);
  return SETUP_OK;
}

}  // namespace qor::setup
