// Certificate import: -impcert starts the agent program again where the toolkit's libraries are
// found, -innerimpcert (that program) loads the toolkit and runs impCert, which checks the new
// certificate before it replaces the agent's. The password never stands on a command line.
#include "agent/main/cert_import.h"

#include <errno.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "agent/common/configuration/configuration.h"
#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/time/zyl_time.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/system.h"
#include "agent/main/cli_handlers.h"
#include "agent/main/unix/common/agent_exec.h"
#include "agent/security/keystore.h"
#include "agent/security/kpz_loader.h"
#include "agent/security/secret.h"

namespace {

using qor::security::SecretBuffer;
using qor::sys::os;

constexpr int kOrganizationSize = 512;
constexpr int kTimeTextSize = 64;
constexpr int kIdTextSize = 32;
// The argument that hands the password over on standard input.
constexpr char kPasswordOnInput[] = "-";

// Zero and negative times give an empty text, so a missing date shows as nothing in the trace and
// not as 1970.
std::string utcText(int64_t seconds) {
  char text[kTimeTextSize] = "";
  if (seconds > 0) zylFormatUtcTime(text, sizeof text, "%c", seconds);
  return text;
}

// The configured agent id; 0 when it is empty or no number.
long long configuredAgentId() {
  char text[kIdTextSize] = "";
  if (getConfigurationValue(CONF_AGENTID, text, sizeof text) != CONF_OK) return 0;
  char *end = nullptr;
  // strtoll sets errno only on failure, so an old value has to be cleared first. "12x" fails
  // because end stops at the x, and a number beyond the range fails through errno; both give 0.
  errno = 0;
  long long id = strtoll(text, &end, 10);
  return end == text || *end != '\0' || errno != 0 ? 0 : id;
}

// The first line of standard input, without its line end; false when nothing came.
bool readPasswordLine(char *password, size_t size) {
  size_t held = 0;
  // One byte is read at a time so that nothing after the line end is taken from the input. The
  // limit keeps room for the terminator: with a size of 8, at most 7 characters are stored and a
  // longer line is cut there.
  while (held + 1 < size) {
    char c;
    ssize_t n = os().read(0, &c, 1);
    // A signal that interrupts the read must not end the password early, so the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    password[held++] = c;
  }
  // A line ending in carriage return and line feed gives the same password as one ending in a line
  // feed alone.
  if (held > 0 && password[held - 1] == '\r') --held;
  password[held] = '\0';
  return held > 0;
}

// Standard input becomes a pipe holding the password and its line end, for the program that
// this process turns into; false (logged) when it cannot be made.
bool passwordOnInput(const char *password) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the new program, which is to inherit only descriptor
  // 0.
  if (os().pipe(fds, O_CLOEXEC) != 0) {
    ZYL_ERROR(TRACE_AGENT_CLI, "importCertificate: cannot make the password pipe (errno=%d)", errno);
    return false;
  }
  qor::files::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
  std::string line = std::string(password) + "\n";
  // The line is written before anyone reads, so it has to fit into the pipe's buffer; otherwise
  // this process would wait for itself.
  bool written = qor::files::writeAll(writeEnd.get(), line.data(), line.size()) == 0;
  // The temporary string is a second copy of the password and is wiped whether or not the write
  // succeeded.
  qor::security::wipeSecret(&line[0], line.size());
  // Once the write end is closed, the reader finds the end of the input after this one line.
  writeEnd.reset();
  // The pipe's read end in place of descriptor 0, without the close-on-exec flag.
  if (written) os().close(0);  // also when it was closed already
  // dup returns the lowest free descriptor, so any result other than 0 means that standard input
  // was not replaced.
  if (!written || os().dup(readEnd.get()) != 0) {
    ZYL_ERROR(TRACE_AGENT_CLI, "importCertificate: cannot hand the password over (errno=%d)", errno);
    return false;
  }
  return true;
}

// The import proper once the source certificate is known good for this agent.
int replaceCertificate(const char *file, const char *password, int32_t start, int32_t end) {
  // The agent's present certificate decides the way. If there is one, the new one must be more
  // recent and the keystore is backed up before it is changed; if there is none, the import runs
  // directly.
  int present = 0;
  zyl_int64 agentId = 0;
  char organization[kOrganizationSize];
  int32_t oldStart = 0, oldEnd = 0;
  int rc = extractClientCertificateInfo(&present, &agentId, organization, sizeof organization,
                                        &oldStart, &oldEnd);
  if (rc != 0) {
    ZYL_ERROR(TRACE_CORE, "extractClientCertificateInfo failed - rc=%d", rc);
    return IMPCERT_INTERNAL_ERROR;
  }
  if (present == 1) {
    // Both dates must be strictly later. With an old validity of 100 to 200, one of 150 to 250 is
    // accepted, while 150 to 200 is refused because its end is no later. Importing the same
    // certificate twice is refused as well.
    if (start <= oldStart || end <= oldEnd) {
      ZYL_ERROR(TRACE_CORE, "The agent has already a certificate more recent");
      return IMPCERT_NOT_NEWER;
    }
    ZYL_TRACE_MIN(TRACE_CORE, "The import certificate is more recent,doing the backup of the keystore...");
    // The backup comes before the removal, because it is the only way back once the old
    // certificate is gone.
    if ((rc = backupKeystore()) != 0) {
      ZYL_ERROR(TRACE_CORE, "backupKeystore failed - rc=%d", rc);
      return IMPCERT_INTERNAL_ERROR;
    }
    ZYL_TRACE_MIN(TRACE_CORE, "Removing private certificate...");
    if ((rc = removeClientCertificate()) != 0) {
      ZYL_ERROR(TRACE_CORE, "removeClientCertificate failed - rc=%d", rc);
      removeBackup();
      return IMPCERT_INTERNAL_ERROR;
    }
    if (importClientCertificate(file, password) != 0) {
      ZYL_ERROR(TRACE_CORE, "importClientCertificate failed");
      // The old certificate has already been removed here, so without this step a failed import
      // would leave the agent with none.
      restoreKeystore();
      return IMPCERT_IMPORT_FAILED;
    }
    // The backup may go only now that the new certificate is in the keystore.
    removeBackup();
  } else if (importClientCertificate(file, password) != 0) {
    // No certificate was there before and no backup was made, so there is nothing to restore.
    ZYL_ERROR(TRACE_CORE, "importClientCertificate failed");
    return IMPCERT_IMPORT_FAILED;
  }
  return IMPCERT_OK;
}

// The program's exit codes are kept apart from the results of impCert. A file that cannot be read
// and one without a private certificate share a code, and the internal error falls to the default.
int mapImportResult(int rc) {
  switch (rc) {
    case IMPCERT_OK:
      return AGENT_OK;
    case IMPCERT_UNREADABLE:
    case IMPCERT_NO_CERTIFICATE:
      return AGENT_CERT_EXTRACTION_FAILED;
    case IMPCERT_OTHER_ORGANIZATION:
      return AGENT_CERT_OTHER_ORGANIZATION;
    case IMPCERT_OTHER_AGENT:
      return AGENT_CERT_OTHER_AGENT;
    case IMPCERT_IMPORT_FAILED:
      return AGENT_CERT_IMPORT_FAILED;
    case IMPCERT_WRONG_PASSWORD:
      return AGENT_CERT_WRONG_PASSWORD;
    case IMPCERT_OUTSIDE_VALIDITY:
      return AGENT_CERT_OUTSIDE_VALIDITY;
    case IMPCERT_SOURCE_KEPT:
      return AGENT_CERT_SOURCE_KEPT;
    case IMPCERT_NOT_NEWER:
      return AGENT_CERT_NOT_NEWER;
    case IMPCERT_CHAIN_EXPIRED:
      return AGENT_CERT_CHAIN_EXPIRED;
    default:
      return AGENT_FAILED;
  }
}

}  // namespace

// The checks run from the file itself to its fit with this agent, and each ends the import with
// its own result. The keystore is first changed in replaceCertificate, so a certificate refused by
// a check here leaves it as it was.
int impCert(const char *file, const char *password) {
  ZYL_TRACE_MIN(TRACE_CORE, "called impCert, file= %s", file);
  int present = 0;
  zyl_int64 certId = 0;
  char organization[kOrganizationSize] = "";
  int32_t start = 0, end = 0;
  int rc = extractClientCertificateInfoFromFile(file, password, &present, &certId, organization,
                                                sizeof organization, &start, &end);
  // -3 and -4 have results of their own and are tested before the general failure, which would
  // otherwise swallow them.
  if (rc == -3) {
    ZYL_ERROR(TRACE_CORE, "The password provided was wrong");
    return IMPCERT_WRONG_PASSWORD;
  }
  if (rc == -4) {
    ZYL_ERROR(TRACE_CORE, "At least one certificate of certificate chain has expired!");
    return IMPCERT_CHAIN_EXPIRED;
  }
  if (rc != 0) {
    ZYL_ERROR(TRACE_CORE, "extractClientCertificateInfoFromFile failed - rc=%d", rc);
    return IMPCERT_UNREADABLE;
  }
  if (present != 1) {
    ZYL_ERROR(TRACE_CORE, "The input keystore does not contain any private certificate");
    return IMPCERT_NO_CERTIFICATE;
  }
  int64_t now = os().wallNanos() / 1000000000LL;
  ZYL_TRACE_MIN(TRACE_CORE, "Now=%s,StartTime=%s,EndTime=%s", utcText(now).c_str(),
                utcText(start).c_str(), utcText(end).c_str());
  // Both ends belong to the validity: for 100 to 200 the times 100 and 200 pass, while 99 and 201
  // are refused.
  if (now < start || now > end) {
    ZYL_ERROR(TRACE_CORE, "ERROR: the system time is outside the certificate validity");
    return IMPCERT_OUTSIDE_VALIDITY;
  }
  char configured[kOrganizationSize] = "";
  // An organization that cannot be read counts as empty, so only a certificate whose organization
  // is empty too would match. The comparison is exact, including case.
  if (getConfigurationValue(CONF_ORGANIZATION, configured, sizeof configured) != CONF_OK)
    configured[0] = '\0';
  if (strcmp(configured, organization) != 0) {
    ZYL_ERROR(TRACE_CORE, "different organization name, cert orgame= %s, agent orgname= %s",
              organization, configured);
    return IMPCERT_OTHER_ORGANIZATION;
  }
  long long agentId = configuredAgentId();
  // An id of 0 means that the agent has none configured yet, and then a certificate for any id is
  // accepted.
  if (agentId != 0 && agentId != certId) {
    ZYL_ERROR(TRACE_CORE, "different agent id, cert id= %ld, agent id= %ld",
              static_cast<long>(certId), static_cast<long>(agentId));
    return IMPCERT_OTHER_AGENT;
  }
  rc = replaceCertificate(file, password, start, end);
  if (rc != IMPCERT_OK) return rc;
  // The source file is deleted only after a successful import. If that fails, the new certificate
  // is in use all the same, so the result reports the file that was left and not a failed import.
  if (os().unlink(file) != 0) {
    ZYL_ERROR(TRACE_CORE, "remove file failed");
    return IMPCERT_SOURCE_KEPT;
  }
  return IMPCERT_OK;
}

int importCertificate(char parms[][kCliParmSize], int parm_num) {
  // parms[0] is the certificate file and parms[1] the password, so both must be present.
  if (parms == nullptr || parm_num < 2) return AGENT_FAILED;
  char toolkitLib[qor::security::kKpzPathSize];
  if (getKPZLibDir(kpzkitDir, toolkitLib, sizeof toolkitLib) != 0) {
    ZYL_ERROR(TRACE_AGENT_CLI, "Couldn't retrieve Kpzkit installation directory");
    return AGENT_FAILED;
  }
  // The library path goes into the new program's environment because the dynamic loader reads it
  // at program start; changing it in the running process would come too late.
  std::vector<std::string> environment =
      qor::agent::environmentWithLibraryPath(qor::agent::toolkitLibraryPath(toolkitLib));
  std::vector<char *> envp;
  // The pointers refer to the strings in environment, which must neither change nor go away before
  // the program is replaced. The null pointer marks the end of the list, as exec requires.
  for (std::string &e : environment) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  // A password given as "-" is read from standard input by the new program itself; one given
  // here goes over a pipe.
  if (strcmp(parms[1], kPasswordOnInput) != 0) {
    bool handed = passwordOnInput(parms[1]);
    // Wiping comes before the result is looked at, so the password is also cleared when the
    // handover failed.
    qor::security::wipeSecret(parms[1], kCliParmSize);
    if (!handed) return AGENT_FAILED;
  }
  char option[] = "-innerimpcert";
  char input[] = "-";
  ZYL_TRACE_MIN(TRACE_AGENT_CLI, "Calling execvp...");
  // replaceImage comes back only when a candidate could not be started, so the loop simply moves
  // on to the next. No failed candidate has read from the pipe, and the password is still there
  // for the one that starts.
  for (std::string &program : qor::agent::programCandidates()) {
    // Only "-" stands in the password's place, which tells the new program to read it from
    // standard input.
    char *argv[] = {&program[0], option, parms[0], input, nullptr};
    os().replaceImage(program.c_str(), argv, envp.data());
  }
  ZYL_ERROR(TRACE_AGENT_CLI, "Failure executing execvp...");
  return -1;
}

int innerImportCertificate(char parms[][kCliParmSize], int parm_num) {
  if (parms == nullptr || parm_num < 2) return AGENT_FAILED;
  SecretBuffer<kCliParmSize> password;
  if (strcmp(parms[1], kPasswordOnInput) == 0) {
    // When nothing arrives the password is the empty string, and the import goes on with that.
    readPasswordLine(password.text, sizeof password.text);
  } else {
    // The whole fixed-size field is copied, and the last byte is then set to zero, so the text
    // ends even if the field was full.
    memcpy(password.text, parms[1], kCliParmSize);
    password.text[kCliParmSize - 1] = '\0';
  }
  // This has to follow the copy above. From here on the password is held only in the local buffer.
  qor::security::wipeSecret(parms[1], kCliParmSize);
  ZYL_TRACE_MIN(TRACE_CORE, "Checking the presence of the input file (%s)...", parms[0]);
  // A missing file is reported with its own code before the toolkit is loaded.
  if (checkPath(parms[0]) != 1) {
    ZYL_ERROR(TRACE_CORE, "The file does not exist");
    return AGENT_CERT_FILE_MISSING;
  }
  char version[qor::security::kKpzVersionSize];
  // The order is fixed: the toolkit is loaded first, then the keystore below baseDataDir is set
  // up, and only then can impCert read certificates.
  if (loadKpzkit(kpzkitDir, version, sizeof version) != 0) {
    ZYL_ERROR(TRACE_CORE, "Error during loading of kpzkit libraries...");
    return AGENT_FAILED;
  }
  if (initKeystoreManager(baseDataDir) != 0) {
    ZYL_ERROR(TRACE_CORE, "Error during init of keystore");
    return AGENT_FAILED;
  }
  int rc = mapImportResult(impCert(parms[0], password.text));
  ZYL_TRACE_MIN(TRACE_CORE, "innerImportCertificate : exit with rc= %d", rc);
  return rc;
}
