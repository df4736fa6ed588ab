// The setup tool's writers: the agent configuration file from the install parameters and the
// imported values, the logging configuration's link, the marker file, and its own logging.
#include "agent/install/setup_files.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/trace/setup/logsetup.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/system.h"
#include "agent/install/lib/conf_writer.h"
#include "agent/install/lib/install_files.h"
#include "agent/install/old_config.h"
#include "agent/install/response_file.h"

using namespace qor::setup;
using qor::sys::os;

// Turns the install parameters and the imported values into files on the host. setFilesToCopy
// derives the destinations and fills confdir, so it has to run after the parameters are read and
// before writeNewConfigurationFiles. That call gathers everything into one record, writes the main
// configuration file and then points the logging link at its source. initLogging fills
// pernith_common_dir, which the record copies, so it also belongs before the writing. Success is 1
// from setFilesToCopy and writeNewConfigurationFiles, but 0 from writeSignatureFile and
// initLogging.
char confdir[kParamSize];
char pernith_common_dir[qor::install::kTextField];

namespace {

const char kLogLinkName[] = "qorlog.properties";

// The size comes from the array's type, so each copy is bounded by its own field and a plain
// pointer does not compile. A longer text is cut without a message.
template <size_t N>
void fill(char (&out)[N], const char *text) {
  copyCut(out, N, text);
}

// The record of the new configuration file, every text bounded by its field.
AgentConfFileParams confFileParams() {
  AgentConfFileParams p;
  // A field that is not filled below therefore reads as empty or 0.
  memset(&p, 0, sizeof p);
  fill(p.agent_version, agentVersion);
  p.agentid = agentID;
  fill(p.scan_group, inst_params.scan_group);
  fill(p.server, inst_params.server);
  p.port = inst_params.port;
  p.secure_port = inst_params.secure_port;
  p.client_auth_secure_port = inst_params.client_auth_secure_port;
  p.security_level = inst_params.security_level;
  fill(p.fips_enabled, inst_params.fips_enabled);
  fill(p.path, inst_params.path);
  fill(p.organization, inst_params.organization);
  fill(p.use_proxy, inst_params.use_proxy);
  fill(p.proxy, inst_params.proxy);
  p.proxy_port = inst_params.proxy_port;
  fill(p.pernith_common_dir, pernith_common_dir);
  // The trace and message log settings, the excluded directories and the user data come from
  // globals outside inst_params; no response-file key writes them.
  p.trace_size = traceSize;
  fill(p.trace_level, traceLevel);
  p.trace_files = traceFiles;
  p.msglog_size = msglogSize;
  p.msglog_files = msglogFiles;
  fill(p.agent_base_dir, inst_params.agent_base_dir);
  fill(p.agent_base_data_dir, inst_params.agent_base_data_dir);
  fill(p.agent_temp_dir, inst_params.agent_temp_dir);
  fill(p.scan_exclude_dirs, excludedDirs);
  fill(p.userdata1, usrdt1);
  fill(p.userdata2, usrdt2);
  fill(p.userdata3, usrdt3);
  fill(p.assume_auto_fs, assumeAutoFS);
  fill(p.dsd_enabled, inst_params.dsd);
  return p;
}

// Points link at target: a new link beside it renamed over it, so that the old link (or file)
// stays until the new one is complete and no path ever goes through a command interpreter.
// 0, or the error number.
int replaceLink(const char *target, const std::string &link) {
  // The temporary name lies in the link's own directory, because rename cannot cross file systems,
  // and the process id keeps two running tools apart. Process 4711 uses
  // "qorlog.properties.4711.new".
  std::string temporary = link + "." + std::to_string(os().processId()) + ".new";
  // A leftover from an interrupted run with the same process id would make symlink fail with
  // EEXIST. Finding nothing to remove is the normal case.
  if (os().unlink(temporary.c_str()) != 0 && errno != ENOENT) return errno;
  if (os().symlink(target, temporary.c_str()) != 0) return errno;
  if (os().rename(temporary.c_str(), link.c_str()) != 0) {
    // Saved first, since the unlink that cleans up may overwrite errno.
    int error = errno;
    os().unlink(temporary.c_str());
    return error;
  }
  qor::files::syncDirectoryOf(link);
  return 0;
}

int makeLogLink() {
  // Returns 1 also when the link could not be replaced but something already exists under its
  // name, so an earlier logging setup does not stop the install. The description serves only the
  // messages; no command is run from it.
  const char *source = inst_srcfiles[kLogConfigEntry];
  std::string link = std::string(confdir) + kLogLinkName;
  std::string description = std::string("link ") + link + " -> " + source;
  ZYL_TRACE_MIN(TRACE_INSTALL, "Make link: %s", description.c_str());
  int error = replaceLink(source, link);
  if (error == 0) return 1;
  struct stat st;
  // lstat looks at the link itself, so a link whose target is missing still counts as existing.
  if (os().lstat(link.c_str(), &st) == 0) {
    ZYL_TRACE_MIN(TRACE_INSTALL,
                  "Warning: could not create/update link /etc/qorlog.properties, but the "
                  "file/link already exists, continuing...");
    return 1;
  }
  ZYL_ERROR(TRACE_INSTALL,
            "Error while executing command %s, rc=%d. Also the /etc/qorlog.properties link/file "
            "does not exist.",
            description.c_str(), error);
  return SETUP_FILES_WRITE_FAILED;
}

}  // namespace

// With an empty temp_dir, belowInstallMedia in setup_certs.cpp answers false, so no certificate
// source is removed before the parameters are set.
void initParameters(void) { inst_params.temp_dir[0] = '\0'; }

int writeAdditionalConfFiles(void) { return 1; }

// Tests the real user id, not the effective one; 0 is root.
int isUserAdmin(void) { return os().realUser() == 0 ? 1 : 0; }

int setFilesToCopy(void) {
  // File names are appended to confdir directly, so it must end with '/'.
  retrieveCfgDir(confdir);
  // The two arrays are paired by index: the server certificate goes to certdir, the agent's own
  // one to privatedir.
  const FileEntry placed[] = {kServerCertEntry, kAgentCertEntry};
  const char *dirs[] = {certdir, privatedir};
  for (int i = 0; i < 2; ++i) {
    const char *name = getFileName(inst_srcfiles[placed[i]]);
    // Emptied first so that no earlier destination survives. It stays empty without a source,
    // without a file name or when the joined path is too long; placeCertificate refuses an empty
    // destination.
    inst_destfiles[placed[i]][0] = '\0';
    if (inst_srcfiles[placed[i]][0] != '\0' && name != nullptr && name[0] != '\0')
      joinPath(inst_destfiles[placed[i]], dirs[i], name);
  }
  joinPath(inst_destfiles[kAgentIniEntry], confdir, "qoragent.ini");
  const char *logName = getFileName(inst_srcfiles[kLogConfigEntry]);
  joinPath(inst_destfiles[kLogConfigEntry], confdir, logName != nullptr ? logName : kLogLinkName);
  return 1;
}

int writeNewConfigurationFiles(void) {
  // Here 0 means failure. The link is made only after the configuration file is written, and a
  // failing link does not undo that file.
  if (writeMainConfFile(confdir, confFileParams()) == 0) {
    ZYL_ERROR(TRACE_INSTALL, "Error writing main configuration file.");
    return SETUP_FILES_WRITE_FAILED;
  }
  ZYL_TRACE_MIN(TRACE_INSTALL, "Main configuration file written.");
  writeAdditionalConfFiles();
  return makeLogLink();
}

int writeSignatureFile(void) {
  std::string path = std::string(destdir) + kMarkerFileName;
  qor::files::ReplaceOptions options;
  options.newFileMode = kMarkerFileMode;
  qor::files::ReplaceFailure failure;
  // The marker holds nothing but kMarkerSpaces spaces. A negative result is the failure case, and
  // failure then names the step, path and error number for the message.
  if (qor::files::replaceWholeFile(path, std::string(kMarkerSpaces, ' '), options, &failure) < 0) {
    ZYL_ERROR(TRACE_INSTALL, "Error: %s of %s failed (errno=%d)", failure.step,
              failure.path.c_str(), failure.error);
    return 1;
  }
  return 0;
}

int initLogging(void) {
  char commonDir[kParamSize];
  if (PernithCommonDir(commonDir) != 0) return 1;
  // The directory is fetched into a kParamSize buffer and then cut to the size of the global,
  // which has a different bound. The global stays filled even if the next step fails.
  fill(pernith_common_dir, commonDir);
  if (loggerConfiguration(nullptr, LOGGER_MODE_SETUP) != 0) return 1;
  setPernithCommonDir(pernith_common_dir, kSetupTraceName, nullptr, nullptr, LOGGER_MODE_SETUP);
  // Level, size and file count are set after loggerConfiguration, so the setup tool's own values
  // are applied last.
  confTraceLevel(kSetupTraceLevel);
  confTraceSize(kSetupTraceSize);
  confTraceNumber(kSetupTraceFiles, 0);
  return 0;
}
