// The SelfUpdate command: asks the server for a newer agent, writes the response file, fetches the
// installer files with their signatures into the private temporary directory, and starts the
// installer detached, only when it came signed and still carries its signature right before.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/cache/agent_status.h"
#include "agent/cache/prop_cache.h"
#include "agent/common/configuration/configuration.h"
#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/fd_util.h"
#include "agent/common/utility/unix/guarded.h"
#include "agent/common/utility/unix/system.h"
#include "agent/common/utility/zyl_files.h"
#include "agent/main/comm_facade.h"
#include "agent/main/comm_plugin.h"
#include "agent/main/command_functions.h"
#include "agent/net/service_io.h"
#include "agent/net/services.h"
#include "agent/security/security_limits.h"

namespace {

using qor::sys::os;

// Compared exactly with the names in the reply, and also the name of the file that is started.
constexpr char kInstaller[] = "installagent";
constexpr int kConfTextChars = 127;
constexpr int kDestinationSize = 1024;
// Limits the quoted installer path plus its arguments: 511 characters are accepted, 512 are not.
constexpr size_t kCommandMax = 511;
constexpr size_t kTempPathMax = 1023;
constexpr mode_t kPrivateDirMode = 0700;
constexpr mode_t kResponseFileMode = 0600;
constexpr mode_t kInstallerMode = 0700;

using ListPtr = std::unique_ptr<List, void (*)(List *)>;

// Marks the self-update as failed in the agent's error state and returns the retry result, so a
// caller can end with "return failed(...)". The format may hold one %s at most, since a single
// text is passed.
int failed(const char *format, const char *text = "") {
  setAgentErrors(ERR_SELF_UPDATE_FAILED);
  ZYL_ERROR(TRACE_SERVICES, format, text);
  return CMD_RESULT_RETRY;
}

// A missing value gives an empty text, and one longer than the target field is cut to fit with its
// terminator.
void confInto(int key, char *out, size_t size) {
  char value[kConfTextChars + 1];
  if (getConfigurationValue(key, value, sizeof value) != CONF_OK) value[0] = '\0';
  snprintf(out, size, "%s", value);
}

uint16_t confPort(int key) {
  char value[16];
  if (getConfigurationValue(key, value, sizeof value) != CONF_OK) return 0;
  return static_cast<uint16_t>(atoi(value));
}

// Fields not set here stay zero from the memset. The uri starts as the configured path, but
// fetchAll replaces it with a file name before each download.
ServerInfo updateServer() {
  ServerInfo s;
  memset(&s, 0, sizeof s);
  confInto(CONF_SERVER, s.host, sizeof s.host);
  confInto(CONF_PATH, s.uri, sizeof s.uri);
  s.httpPort = confPort(CONF_PORT);
  s.httpsPort = confPort(CONF_SECURE_PORT);
  s.clientAuthPort = confPort(CONF_CLIENT_AUTH_SECURE_PORT);
  // confPort serves here as a plain number reader; a missing level gives 0.
  s.securityLevel = static_cast<uint8_t>(confPort(CONF_SECURITY_LEVEL));
  return s;
}

// The result is null when the list cannot be created; otherwise the deleter frees it on every way
// out of the caller.
ListPtr request(const char *argument) {
  ListPtr list(createList(sizeof(PropEntry)), deletePropList);
  if (list == nullptr) return list;
  zyl_int64 start = 0, end = 0;
  getAgentCacheIntValue(CERTIFICATE_START_DATE_ID, &start);
  getAgentCacheIntValue(CERTIFICATE_EXPIRATION_DATE_ID, &end);
  PropList *l = list.get();
  char startText[24], endText[24];
  // Both dates are sent multiplied by 1000: a cached 1700000000 goes out as "1700000000000".
  zylInt64toA(startText, start * 1000);
  zylInt64toA(endText, end * 1000);
  addPropToList(&l, "agentVersion", ZYL_AGENT_VERSION_TEXT);
  addPropToList(&l, "osName", "Solaris");
  addPropToList(&l, "osArch", "Solaris_x86");
  addPropToList(&l, "certStartDate", startText);
  addPropToList(&l, "certExpDate", endText);
  // Only the exact argument "force" adds the property; null or another text makes an ordinary
  // request.
  if (argument != nullptr && strcmp(argument, "force") == 0) addPropToList(&l, "forceUpdate", "1");
  return list;
}

// A name the server may give a file here: one plain name of this directory.
bool plainName(const char *name) {
  // The first test refuses "", ".", ".." and hidden names, the last one a path such as "sub/file".
  // What passes can therefore be appended to the directory without leaving it.
  return name[0] != '\0' && name[0] != '.' && strchr(name, '/') == nullptr;
}

// The temporary directory, made when missing; it must be the agent user's own, private, and no
// link, since the installer starts from it.
bool privateDirectory(const std::string &dir) {
  // A failure is only traced, because the directory normally exists from an earlier run. The lstat
  // check below decides in both cases.
  if (zyl_mkdir(dir.c_str()) == 0)
    ZYL_TRACE_MID(TRACE_SERVICES, "SelfUpdate - Directory %s created", dir.c_str());
  else
    ZYL_TRACE_MID(TRACE_SERVICES, "SelfUpdate - Directory %s exists (errno=%d)", dir.c_str(),
                  errno);
  struct stat st;
  // lstat does not follow a link, so a link to a suitable directory fails S_ISDIR. The mask 07777
  // includes the set-id and sticky bits, so the mode must be exactly 0700: 0750 and 01700 are both
  // refused.
  return os().lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == os().effectiveUser() && (st.st_mode & 07777) == kPrivateDirMode;
}

// The response file, exactly the reply's text, readable by the agent's user only.
bool responseFile(const std::string &path, const char *text) {
  FILE *file = qor::files::openStream(path.c_str(), "we", kResponseFileMode);
  if (file == nullptr) {
    setAgentErrors(ERR_SELF_UPDATE_FAILED);
    ZYL_ERROR(TRACE_SERVICES, "SelfUpdate - Error creating file '%s', errno = %d", path.c_str(),
              errno);
    return false;
  }
  // The whole text is written as one item: an empty text is a failed write.
  bool written = fwrite(text, strlen(text), 1, file) == 1;
  // Closed before either result is handled, so no path leaks the stream. The close has to be
  // checked as well, since buffered text may reach the disk only then.
  bool closed = fclose(file) == 0;
  if (!written) {
    failed("SelfUpdate - Error writing the %s file", path.c_str());
    if (!closed) ZYL_ERROR(TRACE_SERVICES, "SelfUpdate - Error closing the %s file", path.c_str());
    return false;
  }
  if (!closed) {
    failed("SelfUpdate - Error closing the %s file", path.c_str());
    return false;
  }
  // An older file of that name keeps its mode on a rewrite: the text is the agent user's only.
  if (zyl_chmod(path.c_str(), kResponseFileMode) != 0) {
    failed("SelfUpdate - Error writing the %s file", path.c_str());
    return false;
  }
  return true;
}

// The names of the reply's files; false when one is no plain name.
bool replyNames(List *files, std::vector<std::string> *names) {
  for (char *n = static_cast<char *>(getNext(files, nullptr)); n != nullptr;
       n = static_cast<char *>(getNext(files, n))) {
    // A certificate file is marked by an "S" before its name.
    const char *plain = n[0] == 'S' ? n + 1 : n;
    // One bad name rejects the whole reply, and this happens before a file is written or fetched.
    if (!plainName(plain)) return false;
    // Stored with its mark: "Sagent.kdb" is checked as "agent.kdb" but kept whole, because the
    // download needs the "S" to recognize a certificate.
    names->push_back(n);
  }
  return true;
}

// Fetches every file; the installer's signature is kept to be checked again before its start.
int fetchAll(const std::vector<std::string> &names, const std::string &dir,
             unsigned char *installerSignature, bool *haveInstaller) {
  // One ServerInfo serves all downloads. Its uri must be set anew in each round, as a certificate
  // download strips the mark from it.
  ServerInfo server = updateServer();
  for (const std::string &name : names) {
    ZYL_TRACE_MIN(TRACE_SERVICES, "SelfUpdate - Download install file %s from %s", name.c_str(),
                  server.host);
    snprintf(server.uri, sizeof server.uri, "%s", name.c_str());
    char destination[kDestinationSize];
    // Built again for each file, with the closing slash, because the download completes it with
    // the file's name.
    snprintf(destination, sizeof destination, "%s/", dir.c_str());
    // Only this file goes through the call that hands the signature back; a certificate would get
    // 2 from it.
    bool installer = name == kInstaller;
    int rc = installer
                 ? zylGetSignedFileKeepingSignature(&server, destination, sizeof destination,
                                                    installerSignature)
                 : zylGetSignedFile(&server, destination, sizeof destination, ZYL_FILE_FROM_SERVER);
    if (rc != 0)
      return failed("SelfUpdate - Failed downloading file %s - Command failed.", name.c_str());
    // Set only after a successful download, so true also means that installerSignature has been
    // filled.
    if (installer) *haveInstaller = true;
  }
  return CMD_RESULT_OK;
}

// Works in an order that puts the cheap refusals first: names, response file and command length
// are settled before the downloads, and the installer starts only after all files have arrived.
int install(SelfUpdateReply &reply, const std::string &dir) {
  std::vector<std::string> names;
  if (!plainName(reply.responseFileName) || !replyNames(reply.files, &names))
    return failed("SelfUpdate - the server named a file outside the update directory: %s",
                  reply.responseFileName);
  // responseFile has already logged the error and set the error state, so failed() is not needed
  // here.
  if (!responseFile(dir + "/" + reply.responseFileName, reply.responseFileText))
    return CMD_RESULT_RETRY;
  std::string installer = dir + "/" + kInstaller;
  std::string text = "\"" + installer + "\" " + reply.firstLine;
  // text is used for this limit and for messages; the start itself uses argv. The limit also keeps
  // dir far shorter than the 1024-byte destination buffer in fetchAll.
  if (text.size() > kCommandMax)
    return failed("SelfUpdate - Error launching %s - Command failed.", text.c_str());
  unsigned char signature[qor::security::kSignatureSize];
  bool haveInstaller = false;
  // signature is not initialized and gets its bytes only if the reply names the installer, which
  // is why haveInstaller has to be tested before it is used.
  int rc = fetchAll(names, dir, signature, &haveInstaller);
  if (rc != CMD_RESULT_OK) return rc;
  ZYL_TRACE_MIN(TRACE_SERVICES, "SelfUpdate - Launching \"%s\" for new agent installation",
                text.c_str());
  // The installer must be executable by its owner before the start. The result is only traced and
  // does not stop the command.
  int mode = zyl_chmod(installer.c_str(), kInstallerMode);
  ZYL_TRACE_MIN(TRACE_SERVICES, "SelfUpdate - chmod on file %s; exit %d.", installer.c_str(), mode);
  // The installer runs as the agent's user: only the signed file, checked once more here.
  std::string arguments = reply.firstLine;
  // The split works on a copy, so reply.firstLine stays intact. The copy has to live until the
  // start, as the words may point into it.
  char *words[ZYL_MAX_COMMAND_WORDS + 1];
  int count = zyl_split_command(&arguments[0], words);
  // The installer's path is the first argument, the words of the first line follow, and a null
  // pointer ends the list. A negative count adds no words and is refused below.
  std::vector<const char *> argv = {installer.c_str()};
  for (int i = 0; i < count; ++i) argv.push_back(words[i]);
  argv.push_back(nullptr);
  // The order matters: haveInstaller guards the use of signature, and the signature check stands
  // directly before the start to leave little time between them. zyl_system_argv reports success
  // with 1.
  if (!haveInstaller || count < 0 || zylFileCarriesSignature(installer.c_str(), signature) != 1 ||
      zyl_system_argv(0, argv.data(), nullptr, ZYL_DETACH_PROCESS | ZYL_EXEC_ARGV_PROCESS,
                      nullptr) != 1)
    return failed("SelfUpdate - Error launching %s - Command failed.", text.c_str());
  ZYL_TRACE_MIN(TRACE_SERVICES, "SelfUpdate - command completed successfully");
  // The error state is cleared once the installer has been started. It runs detached, so the OK
  // result says nothing about how the installation ends.
  unsetAgentErrors(ERR_SELF_UPDATE_FAILED);
  return CMD_RESULT_OK;
}

}  // namespace

// Asks the server first and touches the temporary directory only when a new agent is reported. The
// outcome is also kept in ERR_SELF_UPDATE_FAILED, which is cleared when there is nothing new or
// the installer was started.
int zylAgentCheckForNewAgentCommand(CommandSchedule *, void *argument) {
  return qor::guarded(0, [&]() -> int {
    ZYL_TRACE_MIN(TRACE_SERVICES, "Start of SelfUpdate");
    ListPtr list = request(static_cast<const char *>(argument));
    if (list == nullptr) return 0;
    SelfUpdateReply reply;
    memset(&reply, 0, sizeof reply);
    // files owns the list and reply.files only borrows it, so it must outlive the call to install,
    // which reads the names from it.
    ListPtr files(createList(kSelfUpdateFileNameSize), deleteList);
    if (files == nullptr) return failed("SelfUpdate - Error allocating downloaded files list");
    reply.files = files.get();
    PropList *requestList = list.get();
    int rc =
        ctrlCommService(nullptr, SERVICE_SELF_UPDATE, &requestList, &reply, commServiceTimeout());
    list.reset();
    if (rc == COMM_CONNECTION_ERROR) {
      setAgentErrors(ERR_SELF_UPDATE_FAILED);
      ZYL_TRACE_MIN(TRACE_SERVICES, "SelfUpdate - Connection error");
      return CMD_RESULT_NO_CONNECTION;
    }
    if (rc == COMM_NO_NEW_AGENT) {
      // Having no newer agent is a normal answer, so the failure mark of an earlier run is
      // removed.
      unsetAgentErrors(ERR_SELF_UPDATE_FAILED);
      ZYL_TRACE_MIN(TRACE_SERVICES, "SelfUpdate - No new agent present");
      return CMD_RESULT_NOTHING_TO_DO;
    }
    if (rc == COMM_INVALID_AGENT)
      return failed("SelfUpdate - Agent not available for this os/arch ...");
    // Also covers answers that are no errors elsewhere: a clock just set (8) or an unknown agent
    // (17) ends this run as failed.
    if (rc != COMM_FACADE_OK) return failed("SelfUpdate - Download failed");
    ZYL_TRACE_MIN(TRACE_SERVICES,
                  "SelfUpdate - New agent present ... preparing to download and install");
    std::string dir = tempDir;
    // Checked on every run before anything is written, since the mode or owner of an existing
    // directory may have changed since the last one.
    if (dir.size() > kTempPathMax || !privateDirectory(dir))
      return failed("SelfUpdate - %s is no private directory of the agent: nothing is installed",
                    dir.c_str());
    return install(reply, dir);
  });
}
