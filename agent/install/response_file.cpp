// The response file: built-in install parameters, the older key names mapped onto the current
// ones, and each answer taken over only when it passes its key's check.
#include "agent/install/response_file.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/system.h"
#include "agent/install/lib/install_files.h"
#include "lqs/lqs_locale.h"
#include "sysroot/sysroot.h"

using namespace qor::setup;
using qor::sys::os;

// Fills the shared install parameters in layers: built-in values first, then the answers of a
// response file over them. setParametersNew drives the run: it sets the defaults, picks the file,
// loads it into a property list, renames older keys and passes each value through validation into
// its target. A refused answer leaves the earlier value in place, so one bad line does not fail
// the install. The results stay in globals that the certificate and configuration writers read, so
// this has to run before them. Paths built from temp_dir depend on that key being read first.
InstallParameters inst_params;
char inst_srcfiles[kFileEntries][kParamSize];
char inst_destfiles[kFileEntries][kParamSize];
char destdir[kParamSize];
char certdir[kParamSize];
char privatedir[kParamSize];

namespace {

const char kResponseFileEnv[] = "QVX_RESPONSE_FILE_PATH";
const char kDefaultResponseFile[] = "/etc/response_file.txt";

// Key names of older releases and the names that replaced them.
const struct {
  // Matched ignoring case, so SCANGROUP and ScanGroup both become scanGroup. The readers below ask
  // only for the current spelling.
  const char *older;
  const char *current;
} kAliases[] = {
    {"ScanGroup", "scanGroup"},
    {"MessageHandlerAddress", "server"},
    {"Port", "port"},
    {"SecureAuth", "secure_port"},
    {"SecureAll", "client_auth_secure_port"},
    {"UseProxy", "useProxy"},
    {"ProxyAddress", "proxyName"},
    {"ProxyPort", "proxyPort"},
    {"SecurityLevel", "security_level"},
    {"InstallServerCertificate", "installCertificate"},
    {"ServerCertFilePath", "certificate_path"},
    {"AgentCertFilePath", "private_certificate_path"},
    {"OXAInstallPath", "OXA_DestinationDirectory"},
    {"FipsEnabled", "fips_enabled"},
    {"AgentInstallPath", "agt_install_path"},
    {"AgentTempPath", "agt_tmp_path"},
    {"InstallOnDD", "dsd"},
    {"SystemActiveProcessors", "system_active_processors"},
    {"SharedPoolCapacity", "shared_pool_capacity"},
    {"ProcessorType", "processor_type"},
    {"MachineType", "machine_type"},
};

// The keys read before the certificate switch, in the order they are read.
struct KeyRow {
  // Exactly one of text and number is set in a row; the reading loop picks the overload by it. The
  // type has to belong to the same side, otherwise the overload logs an error and takes nothing. A
  // text target needs kParamSize bytes.
  const char *key;
  ResponseValueType type;
  char *text;       // target of the text types
  int32_t *number;  // target of the number types
};

// temp_dir, the certificate keys, dsd and qorlog_properties_path have no row: setParametersNew
// reads them in steps of their own, before or after this table.
const KeyRow kKeys[] = {
    {"scanGroup", RESPONSE_TEXT, inst_params.scan_group, nullptr},
    {"server", RESPONSE_DECODED, inst_params.server, nullptr},
    {"port", RESPONSE_INTEGER, nullptr, &inst_params.port},
    {"secure_port", RESPONSE_INTEGER, nullptr, &inst_params.secure_port},
    {"client_auth_secure_port", RESPONSE_INTEGER, nullptr, &inst_params.client_auth_secure_port},
    {"uri", RESPONSE_TEXT, inst_params.path, nullptr},
    {"organization", RESPONSE_DECODED, inst_params.organization, nullptr},
    {"useProxy", RESPONSE_YES_NO, inst_params.use_proxy, nullptr},
    {"proxyName", RESPONSE_TEXT, inst_params.proxy, nullptr},
    {"proxyPort", RESPONSE_INTEGER, nullptr, &inst_params.proxy_port},
    {"security_level", RESPONSE_INTEGER, nullptr, &inst_params.security_level},
    {"fips_enabled", RESPONSE_YES_NO, inst_params.fips_enabled, nullptr},
    {"agt_tmp_path", RESPONSE_TEXT, inst_params.agent_temp_dir, nullptr},
    {"OXA_DestinationDirectory", RESPONSE_TEXT, inst_params.oxa_install_path, nullptr},
    {"OXASingleUserMode", RESPONSE_FLAG, nullptr, &inst_params.oxa_single_user_mode},
};

// The keys whose value is a TCP port.
bool isPortKey(const char *key) {
  // An exact comparison is enough, because mapPropNames has already replaced the older spellings
  // such as Port and ProxyPort.
  for (const char *port : {"port", "secure_port", "client_auth_secure_port", "proxyPort"})
    if (strcmp(key, port) == 0) return true;
  return false;
}

// Cuts silently at kParamSize - 1 bytes, so takeText checks the length of an answer before it
// comes here.
void copyText(char *out, const char *text) { copyCut(out, kParamSize, text); }

// Only traces. The caller must leave the target untouched, or restore it, for the message to be
// true.
void keepDefault(const char *key) {
  ZYL_TRACE_MIN(TRACE_INSTALL, "Lack of parameter: %s", key);
  ZYL_TRACE_MIN(TRACE_INSTALL, "Default value for %s will be used.", key);
}

// A value goes into qoragent.ini and into traces: one printable ASCII line, nothing else.
bool printableAscii(const char *text) {
  // Read as unsigned, a byte such as 0xC3 is 195 and fails the upper bound whether or not char is
  // signed. Tab (0x09) and newline (0x0A) fail the lower bound, a space passes, and so does an
  // empty text.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; ++p)
    if (*p < 0x20 || *p > 0x7E) return false;
  return true;
}

// The present, valid value of key, or NULL with the traces of a kept default.
const char *validValue(PropList *list, const char *key) {
  // A missing key and a value that fails its check end the same way, so callers need only test for
  // NULL. They use the returned text while the list still exists.
  int valid = 0;
  const char *value = getAndValidatePropValue(list, key, &valid);
  if (value == nullptr || valid == 0) {
    keepDefault(key);
    return nullptr;
  }
  return value;
}

// A text or decoded value into target; the target is unchanged when it is refused.
int takeText(char *target, const char *key, const char *value, bool decode) {
  // The limit applies to the raw text, before decoding: a value of kParamSize bytes or more is
  // refused even if its decoded form would fit. Refusing here also keeps copyText from storing a
  // cut path or host name.
  if (value[0] == '\0' || strlen(value) >= kParamSize) {
    keepDefault(key);
    return 0;
  }
  // Decoding works in place, so it is done on a local copy; the target still holds its default if
  // decoding or the character check fails.
  char taken[kParamSize];
  copyText(taken, value);
  if (decode && decodeContent(taken) < 0) {
    ZYL_TRACE_MIN(TRACE_INSTALL, "Parameter validation error on decode: %s ", key);
    keepDefault(key);
    return 0;
  }
  // This check has to follow the decoding: %0A is three printable characters in the file but a
  // line break once decoded, and would start a new line in the ini file.
  if (!printableAscii(taken)) {
    ZYL_ERROR(TRACE_INSTALL, "Error: the value of %s holds a control or non-ASCII character", key);
    keepDefault(key);
    return 0;
  }
  copyText(target, taken);
  return 1;
}

// Stores one normal form, so later code can test with a single strcmp against "y". The words are
// matched exactly: "Yes" or "YES" is in neither list and leaves the target as it was.
int takeYesNo(char *target, const char *key, const char *value) {
  for (const char *yes : {"yes", "Y", "y"})
    if (strcmp(value, yes) == 0) {
      copyText(target, "y");
      return 1;
    }
  for (const char *no : {"no", "N", "n"})
    if (strcmp(value, no) == 0) {
      copyText(target, "n");
      return 1;
    }
  keepDefault(key);
  return 0;
}

// An empty value counts as 0 and skips the parsing, but for a port key that 0 still has to pass
// the range check below.
int takeInteger(int32_t *target, const char *key, const char *value) {
  long number = 0;
  if (value[0] != '\0') {
    char *end = nullptr;
    errno = 0;
    number = strtol(value, &end, 10);
    // Refuses overflow, a value without digits, and trailing characters such as "80a". The int32_t
    // bounds matter where long has 64 bits: 3000000000 parses without error there but would change
    // in the cast.
    if (errno != 0 || end == value || *end != '\0' || number < INT32_MIN || number > INT32_MAX) {
      keepDefault(key);
      return 0;
    }
  }
  if (isPortKey(key) && (number < kLowestPort || number > kHighestPort)) {
    ZYL_ERROR(TRACE_INSTALL, "Error: %s %ld is not a port from %ld to %ld", key, number,
              kLowestPort, kHighestPort);
    keepDefault(key);
    return 0;
  }
  *target = static_cast<int32_t>(number);
  return 1;
}

// Unlike takeYesNo, this refuses nothing: a present value outside the list, for example "Yes",
// sets 0. The earlier value survives only when the key is missing or invalid, since this is then
// not called.
int takeFlag(int32_t *target, const char *value) {
  *target = 0;
  for (const char *yes : {"Y", "y", "true", "yes"})
    if (strcmp(value, yes) == 0) *target = 1;
  return 1;
}

// The response file's path: 0 and the path, -1 when the environment names a missing file or the
// path does not fit.
int responseFilePath(const char *argument, std::string *path) {
  // The argument wins over the environment, and an empty string in either counts as not given.
  // Only the environment's path is checked for existence here; a missing file at the other two is
  // left to createPropList.
  const char *fromEnv = os().getEnv(kResponseFileEnv);
  if (argument != nullptr && argument[0] != '\0') {
    *path = argument;
  } else if (fromEnv != nullptr && fromEnv[0] != '\0') {
    *path = fromEnv;
    if (!checkPath(fromEnv)) {
      ZYL_ERROR(TRACE_INSTALL, "Response file does not exists %s", fromEnv);
      return -1;
    }
  } else {
    *path = qor::sysrootPath(kDefaultResponseFile);
  }
  // A path of exactly kParamSize bytes is refused too, as it would leave no room for the
  // terminator in a buffer of that size.
  if (path->size() >= kParamSize) {
    ZYL_ERROR(TRACE_INSTALL, "Error: response file path too long: %s", path->c_str());
    return -1;
  }
  return 0;
}

// The certificate answers: a server certificate and the agent's own one, only when asked for.
void readCertificates(PropList *list) {
  // Starting from "n" makes a missing or refused installCertificate mean that no certificate is
  // wanted, as a failed read leaves choice unchanged.
  char choice[kParamSize] = "n";
  readAndValidResponseParam(list, choice, "installCertificate", RESPONSE_YES_NO);
  if (strcmp(choice, "y") != 0) return;
  // choice still holds "y" from the first question, so a missing or refused answer here also
  // selects the custom certificate path instead of cert.arm.
  readAndValidResponseParam(list, choice, "ServerCustomSSLCertificate", RESPONSE_YES_NO);
  if (strcmp(choice, "y") == 0) {
    // The entry was emptied with the defaults, so a refused path leaves it empty, and
    // copyAgentFilesNew skips an empty source.
    readAndValidResponseParam(list, inst_srcfiles[kServerCertEntry], "certificate_path",
                              RESPONSE_TEXT);
    // "none" passes the check without a file: it asks for no server certificate.
    if (strcmp(inst_srcfiles[kServerCertEntry], "none") == 0)
      inst_srcfiles[kServerCertEntry][0] = '\0';
  } else if (!joinPath(inst_srcfiles[kServerCertEntry], inst_params.temp_dir, "cert.arm")) {
    // joinPath has emptied the entry by now, so the install goes on without a server certificate.
    ZYL_ERROR(TRACE_INSTALL, "Error: default certificate path too long below %s",
              inst_params.temp_dir);
  }
  // Asked for whichever server certificate was chosen.
  readAndValidResponseParam(list, inst_srcfiles[kAgentCertEntry], "private_certificate_path",
                            RESPONSE_TEXT);
  if (strcmp(inst_srcfiles[kAgentCertEntry], "none") == 0) inst_srcfiles[kAgentCertEntry][0] = '\0';
}

// temp_dir always ends with '/'; a value that cannot take it keeps the default.
void readTempDir(PropList *list) {
  // The old value has to be saved, because the read overwrites temp_dir before the slash is added
  // and copyDirectory empties its output on failure. A value of kParamSize - 1 bytes without a
  // final '/' passes the read but has no room for the slash.
  char before[kParamSize];
  copyText(before, inst_params.temp_dir);
  if (readAndValidResponseParam(list, inst_params.temp_dir, "temp_dir", RESPONSE_TEXT) == 1 &&
      !copyDirectory(inst_params.temp_dir, inst_params.temp_dir)) {
    keepDefault("temp_dir");
    copyText(inst_params.temp_dir, before);
  }
}

void readLogConfigSource(PropList *list) {
  // This key does not go through validValue, so the checks in takeText are the ones applied here.
  // A missing key is passed over without a trace from this function, and a refused one leaves the
  // default source.
  const char *value = getPropValueNoTrace(list, "qorlog_properties_path");
  if (value != nullptr) takeText(inst_srcfiles[kLogConfigEntry], "qorlog_properties_path", value,
                                 false);
}

}  // namespace

namespace qor::setup {

void copyCut(char *out, size_t size, const char *text) {
  // size must be at least 1, since size - 1 would wrap for 0. No byte past the first size - 1 is
  // examined, and the overlapping move allows text to lie inside out.
  size_t n = strnlen(text, size - 1);
  memmove(out, text, n);
  out[n] = '\0';
}

bool joinPath(char *out, const char *dir, const char *name) {
  // No separator is added, so dir has to end with '/' already. out may be the same buffer as dir,
  // but name must not overlap it. The longest result that fits has kParamSize - 1 bytes.
  size_t a = strlen(dir), b = strlen(name);
  if (a + b >= kParamSize) {
    out[0] = '\0';
    return false;
  }
  memmove(out, dir, a);
  memcpy(out + a, name, b + 1);
  return true;
}

bool copyDirectory(char *out, const char *text) {
  // readTempDir passes the same buffer as input and output, which the overlapping move allows.
  // "/opt/a" becomes "/opt/a/", "/opt/a/" stays as it is, and an empty text becomes "/".
  size_t n = strlen(text);
  bool slash = n > 0 && text[n - 1] == '/';
  if (n + (slash ? 0 : 1) >= kParamSize) {
    out[0] = '\0';
    return false;
  }
  memmove(out, text, n);
  if (!slash) out[n++] = '/';
  out[n] = '\0';
  return true;
}

}  // namespace qor::setup

int setDefaultInstParams(const char *installDir, const char *dataDir) {
  char install[kParamSize], data[kParamSize];
  // Both paths are checked in local buffers before any global changes, so a path too long here
  // returns 0 with the earlier parameters intact. A failure in the joins at the end comes after
  // the reset.
  if (!copyDirectory(install, installDir) || !copyDirectory(data, dataDir)) return 0;
  // Clearing everything gives the fields not set below, such as oxa_install_path, an empty or zero
  // value, and drops sources and destinations left by an earlier call.
  inst_params = InstallParameters{};
  memset(inst_srcfiles, 0, sizeof inst_srcfiles);
  memset(inst_destfiles, 0, sizeof inst_destfiles);
  copyText(inst_params.scan_group, kDefaultScanGroup);
  copyText(inst_params.server, kDefaultServer);
  // The built-in text is kept in encoded form and goes through the same decoder as an answer from
  // the file.
  decodeContent(inst_params.server);
  inst_params.port = kDefaultPort;
  inst_params.secure_port = kDefaultSecurePort;
  copyText(inst_params.path, kDefaultPath);
  copyText(inst_params.organization, kDefaultOrganization);
  decodeContent(inst_params.organization);
  copyText(inst_params.use_proxy, "n");
  copyText(inst_params.proxy, kDefaultProxy);
  inst_params.proxy_port = kDefaultProxyPort;
  inst_params.security_level = 0;
  copyText(inst_params.fips_enabled, "n");
  copyText(inst_params.agent_base_dir, install);
  copyText(inst_params.agent_base_data_dir, data);
  copyText(inst_params.agent_temp_dir, qor::sysrootPath(kDefaultAgentTempDir).c_str());
  inst_params.client_auth_secure_port = kDefaultClientAuthPort;
  copyText(inst_params.dsd, "n");
  // The order matters: each path is joined after the one it is built on. With data "/var/a/",
  // certdir becomes "/var/a/keydb/" and privatedir "/var/a/keydb/private/". The first join that
  // does not fit ends the chain and gives 0.
  return joinPath(inst_params.temp_dir, install, kDefaultFilesDir) &&
         joinPath(inst_srcfiles[kLogConfigEntry], inst_params.temp_dir, "qorlog.properties") &&
         joinPath(inst_srcfiles[kAgentIniEntry], inst_params.temp_dir, "qoragent.ini") &&
         joinPath(destdir, install, "") && joinPath(certdir, data, "keydb/") &&
         joinPath(privatedir, certdir, "private/");
}

int mapPropNames(PropList *list) {
  if (list == nullptr) {
    ZYL_ERROR(TRACE_INSTALL, "Empty properties list received as parameter.");
    return -1;
  }
  // Entries stay in the list and only their name changes, so the walk can go on from the same
  // entry.
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
    PropEntry *entry = static_cast<PropEntry *>(e);
    for (const auto &alias : kAliases) {
      if (lqs_stricmp(default_codeset, nullptr, entry->name, alias.older) != 0) continue;
      ZYL_TRACE_MAX(TRACE_INSTALL, "Mapping %s to %s", entry->name, alias.current);
      // The copy is made before the old name is freed, so if memory runs out the entry keeps a
      // usable name and the caller can still delete the list. Entries visited earlier stay
      // renamed.
      char *name = strdup(alias.current);
      if (name == nullptr) {
        ZYL_ERROR(TRACE_INSTALL, "Memory for key %s could not be reallocated, exiting...",
                  entry->name);
        return -1;
      }
      free(entry->name);
      entry->name = name;
      break;
    }
  }
  return 0;
}

int readAndValidResponseParam(PropList *list, char *target, const char *key,
                              ResponseValueType type) {
  // The target's pointer type selects the overload, while type selects the parser. A number type
  // passed here is logged and takes nothing.
  const char *value = validValue(list, key);
  if (value == nullptr) return 0;
  switch (type) {
    case RESPONSE_TEXT:
      return takeText(target, key, value, false);
    case RESPONSE_DECODED:
      return takeText(target, key, value, true);
    case RESPONSE_YES_NO:
      return takeYesNo(target, key, value);
    default:
      ZYL_ERROR(TRACE_INSTALL, "Error: %s is not read as a text", key);
      return 0;
  }
}

int readAndValidResponseParam(PropList *list, int32_t *target, const char *key,
                              ResponseValueType type) {
  const char *value = validValue(list, key);
  if (value == nullptr) return 0;
  if (type == RESPONSE_INTEGER) return takeInteger(target, key, value);
  if (type == RESPONSE_FLAG) return takeFlag(target, value);
  ZYL_ERROR(TRACE_INSTALL, "Error: %s is not read as a number", key);
  return 0;
}

int setParametersNew(const char *installDir, const char *dataDir, const char *responseFile) {
  if (!setDefaultInstParams(installDir, dataDir)) {
    ZYL_ERROR(TRACE_INSTALL, "Error: install path %s or data path %s too long", installDir,
              dataDir);
    return -1;
  }
  std::string path;
  // Defaults are in place by now, so they remain in the globals when the path is refused.
  if (responseFilePath(responseFile, &path) != 0) return -1;
  ZYL_TRACE_MIN(TRACE_INSTALL, "Start creating properties list from file %s.", path.c_str());
  PropList *list = nullptr;
  int rc = createPropList(path.c_str(), &list);
  // This is the case without a response file: the defaults stand, and the result 1 sets it apart
  // from a failure.
  if (rc == 2) return 1;
  if (rc != 0 || list == nullptr) {
    ZYL_ERROR(TRACE_INSTALL, "Error: Not create properties list");
    deletePropList(list);
    return -1;
  }
  if (mapPropNames(list) != 0) {
    ZYL_ERROR(TRACE_INSTALL, "Error: Map properties list");
    deletePropList(list);
    return -1;
  }
  // Comes first, since readCertificates places cert.arm below temp_dir and the qoragent.ini source
  // is rebuilt from it further down.
  readTempDir(list);
  // The results are ignored on purpose: 0 means the default was kept, which is a normal outcome.
  for (const KeyRow &row : kKeys) {
    if (row.text != nullptr) readAndValidResponseParam(list, row.text, row.key, row.type);
    else readAndValidResponseParam(list, row.number, row.key, row.type);
  }
  readCertificates(list);
  readAndValidResponseParam(list, inst_params.dsd, "dsd", RESPONSE_YES_NO);
  readLogConfigSource(list);
  // The default source was built from the built-in temp_dir and has to follow a changed one. The
  // result is held until the list is deleted, so both outcomes release it.
  bool fits = joinPath(inst_srcfiles[kAgentIniEntry], inst_params.temp_dir, "qoragent.ini");
  deletePropList(list);
  if (!fits) {
    ZYL_ERROR(TRACE_INSTALL, "Error: path too long below %s", inst_params.temp_dir);
    return -1;
  }
  return 0;
}

// Points into the global parameters: the caller must not free it, and a later read changes the
// text behind it. Without an answer it is an empty string, not NULL.
const char *getOXAInstallPath(void) { return inst_params.oxa_install_path; }

int getOXASingleUserMode(void) { return inst_params.oxa_single_user_mode; }
