// The agent's run-level script /etc/init.d/qor and its run-level links.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/main/service_control.h"
#include "agent/main/service_limits.h"
#include "sysroot/sysroot.h"

using namespace qor::service;
using qor::sys::os;

namespace {

// Generates the run-level shell script, writes it in place and links it into the run-level
// directories. setAsService checks both names, sets the program's mode, has scriptText compose the
// text, replaces the script file and then calls makeLinks. The install, enable, remove and disable
// calls work on the links alone and leave the script as it is. Results are 1 for success and 0 for
// failure, and file names of the script and links pass through qor::sysrootPath before use.
const char *const kNotice[] = {
    "# Start and stop of the software inventory and software-use metering agent.",
    "# Written by the agent's setup tool; run at boot and at shutdown with start or",
    "# stop, and by hand with reload or capture.",
};

// The script runs these texts through the command interpreter at every boot: a character that
// the interpreter would read as anything but part of a path is refused.
bool plainForScript(const char *text) {
  // Plain ranges instead of isalnum keep the accepted letters independent of the locale. "qor
  // agent" is refused for its space, and quotes, "$" and ";" are refused likewise.
  for (const char *p = text; *p != '\0'; ++p)
    if (strchr("/._+-,:@%", *p) == nullptr && !(*p >= 'a' && *p <= 'z') &&
        !(*p >= 'A' && *p <= 'Z') && !(*p >= '0' && *p <= '9'))
      return false;
  // An empty text passes the loop untested, so it is refused here.
  return text[0] != '\0';
}

// "\t if [ $? -ne 0 ] ; then" ... and the end of a case.
void exitUnlessZero(std::string &s) {
  // $? holds the status of the last command, so this must be appended directly after the program's
  // call; another command in between would replace the status.
  s += "\t if [ $? -ne 0 ] ; then\n\t\t exit 1\n\t fi\n";
  s += "\t ;;\n\n";
}

std::string scriptText(const std::string &p, const std::string &d) {
  const std::string rule(kRuleWidth, '#');
  // No separator is put between the two, so the directory must end in a slash: "/opt/qor/" and
  // "qoragent" give "/opt/qor/qoragent".
  const std::string dp = d + p;
  const std::string dots = "\"...........\"";
  std::string s = "#!/bin/sh\n\n" + rule + "\n";
  for (const char *line : kNotice) s += std::string(line) + "\n";
  s += rule + "\n";
  s += "PATH=/usr:/usr/bin:/sbin:/usr/sbin:/bin:" + d + "; export PATH\n\n";
  s += "[ -f " + dp + " ] || exit 1\n\n";
  // "$*" joins all arguments into one word, so "start now" matches no branch and ends in the usage
  // text.
  s += "case \"$*\" in\n";
  s += "'start')\n\t # " + p + " Start Command\n\t " + dp + " -g 1>&0 2>&0\n";
  exitUnlessZero(s);
  s += "'reload')\n\t # " + p + " Reload Command\n\t " + dp + " -reload\n";
  exitUnlessZero(s);
  s += "'stop')\n\t # " + p + " Stop Command\n\t " + dp + " -e\n\n";
  s += "\t # If " + p + " was not running exit now\n";
  // The number is written into the text, so a script already on disk keeps the old one until
  // setAsService runs again after a change of kNotRunningCode.
  s += "\t if [ $? -eq " + std::to_string(kNotRunningCode) + " ] ; then\n\t\t exit 1\n\t fi\n\n";
  s += "\t # Wait until process(es) termination\n";
  // i starts as one dot and gains one after each sleep of 3 seconds; ten sleeps, or 30 seconds,
  // bring it to the text in dots and end the loop.
  s += "\t i=\".\"\n\t while [ $i != " + dots + " ]\n\t do\n";
  // Only command lines that end in the program name or in "-g" count as the daemon. The egrep
  // process does not find itself, as its own line ends in a dollar sign.
  s += "\t\t ps -ef | egrep '" + p + " -g$|" + p + "$' >/dev/null 2>&1\n";
  s += "\t\t if [ $? -eq 0 ] ; then\n\t\t\t sleep 3\n\t\t\t i=${i}\".\"\n";
  s += "\t\t else\n\t\t\t break\n\t\t fi\n\t done\n\n";
  s += "\t # If 30 seconds have elapsed kill process(es) brutally\n";
  s += "\t if [ $i = " + dots + " ] ; then\n";
  // Keeps only processes whose parent is process 1. The line "qoragent  412   1" is squeezed to
  // single blanks, cut to "412 1", matched by " 1$" and cut to 412; a parent of 21 does not match
  // because of the blank.
  s += "\t\t kill -9 `ps -eo comm,pid,ppid | grep " + p +
       " | tr -s ' ' | cut -d ' ' -f2,3 | grep \" 1$\" | cut -d ' ' -f1` >/dev/null 2>&1\n";
  s += "\t fi\n\t ;;\n\n";
  s += "'capture')\n\t # " + p + " Capture Command\n\t " + dp + " -capture\n";
  exitUnlessZero(s);
  s += "*)\n\t echo \"Usage: $0 { start | stop | reload | capture}\"\n\t exit 1\n\t ;;\n\n";
  s += "esac\nexit 0\n";
  return s;
}

}  // namespace

void writeScriptInitInfo(std::string *) {
  ZYL_TRACE_MAX(TRACE_START_STOP, "agt_service: just invoked.");
}

int setAsService(const char *programName, const char *installDirectory) {
  // The null tests must stay first, since plainForScript reads its argument at once.
  if (programName == nullptr || installDirectory == nullptr || !plainForScript(programName) ||
      !plainForScript(installDirectory)) {
    ZYL_ERROR(TRACE_START_STOP, "Cannot create auto startup file.");
    ZYL_ERROR(TRACE_START_STOP, "agt_service: refused program %s in %s for the start script",
              programName != nullptr ? programName : "(null)",
              installDirectory != nullptr ? installDirectory : "(null)");
    return 0;
  }
  std::string program = std::string(installDirectory) + programName;
  // A failure here is only logged, and the script is still written.
  if (zyl_chmod(program.c_str(), kProgramMode) != 0)
    ZYL_ERROR(TRACE_START_STOP, "agt_service: cannot set the mode of %s (errno=%d)",
              program.c_str(), errno);
  std::string script = scriptText(programName, installDirectory);
  writeScriptInitInfo(&script);
  qor::files::ReplaceOptions options;
  options.newFileMode = kScriptMode;
  // With keepMode off, the mode is to come from kScriptMode and not from the script being
  // replaced.
  options.keepMode = false;
  qor::files::ReplaceFailure failure;
  if (qor::files::replaceWholeFile(qor::sysrootPath(kScriptPath), script, options, &failure) < 0) {
    ZYL_ERROR(TRACE_START_STOP, "Cannot create auto startup file.");
    ZYL_ERROR(TRACE_START_STOP, "agt_service: %s of %s failed (errno=%d)", failure.step,
              failure.path.c_str(), failure.error);
    return 0;
  }
  makeLinks();
  return 1;
}

// Works through kLinkPaths in order and stops at the first failure; links made before it stay.
// step is the position of the link, counted from 1, and serves the trace only.
int makeLinks(void) {
  std::string script = qor::sysrootPath(kScriptPath);
  int step = 0;
  for (const char *name : kLinkPaths) {
    ++step;
    std::string link = qor::sysrootPath(name);
    struct stat st;
    // stat follows links, so 0 means that the name already leads to an existing file, and it is
    // left alone whatever it points to.
    if (os().stat(link.c_str(), &st) == 0) continue;
    // An existing link to a missing script still stands in the way of a new one.
    if (os().symlink(script.c_str(), link.c_str()) != 0 &&
        !(errno == EEXIST && os().lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))) {
      ZYL_ERROR(TRACE_START_STOP, "Error while making link %s to %s (errno=%d)", link.c_str(),
                script.c_str(), errno);
      ZYL_TRACE_MAX(TRACE_START_STOP, "agt_service: return rc = %d on step %d", 0, step);
      return 0;
    }
  }
  ZYL_TRACE_MAX(TRACE_START_STOP, "agt_service: return rc = %d on step %d", 1, step);
  return 1;
}

// A link that is already gone (ENOENT) counts as removed, so the call can be repeated. Another
// error ends the loop and leaves the remaining links in place.
int removeLinks(void) {
  int step = 0;
  for (const char *name : kLinkPaths) {
    ++step;
    std::string link = qor::sysrootPath(name);
    if (os().unlink(link.c_str()) != 0 && errno != ENOENT) {
      ZYL_ERROR(TRACE_START_STOP, "Error while removing link %s (errno=%d)", link.c_str(), errno);
      ZYL_TRACE_MAX(TRACE_START_STOP, "agt_service: return rc = %d on step %d", 0, step);
      return 0;
    }
  }
  ZYL_TRACE_MAX(TRACE_START_STOP, "agt_service: return rc = %d on step %d", 1, step);
  return 1;
}

int installService(void) { return makeLinks(); }

int enableService(void) { return makeLinks(); }

// The script file stays, so a later enableService still has its target.
int removeService(void) { return removeLinks(); }

int disableService(void) { return removeLinks(); }
