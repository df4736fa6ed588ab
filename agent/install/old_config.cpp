// Import of an older agent's configuration file in the format of any earlier release, and of the
// logger settings of its logging configuration.
#include "agent/install/old_config.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/configuration/configuration.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/prop_list.h"
#include "agent/install/lib/agent_id.h"
#include "agent/install/response_file.h"
#include "sysroot/sysroot.h"

using namespace qor::setup;

int devisedAgentVersion = 0;
char agentVersion[qor::install::kTextField];
zyl_int64 agentID = 0;
char traceLevel[qor::install::kFlagField];
int32_t traceSize = 0;
int32_t traceFiles = 0;
int32_t msglogSize = 0;
int32_t msglogFiles = 0;
char excludedDirs[qor::install::kLongTextField];
char usrdt1[qor::install::kLongTextField];
char usrdt2[qor::install::kLongTextField];
char usrdt3[qor::install::kLongTextField];
char assumeAutoFS[qor::install::kShortField];
LogFilterEntry vexraFilters[kLogFilterRows];

namespace {

const char kConfFile[] = "/etc/qoragent.ini";
const char kLogConfFile[] = "/etc/qorlog.properties";
const char kConfTempDir[] = "/tmp/zomv";

// The releases whose files can be imported, newest first, with the trace of a successful load.
const struct {
  ConfFormatVersion version;
  const char *loaded;
} kFormats[] = {
    {9, "Agent 7.2.2.21 configuration file loaded successfully"},
    {8, "Agent 7.2.2.2 configuration file loaded successfully"},
    {7, "Agent 7.2.2 IF2 configuration file loaded successfully"},
    {6, "Agent 7.2.2 LA1 configuration file loaded successfully"},
    {5, "Agent 7.2.2 configuration file loaded successfully"},
    {4, "Agent 7.2.1 configuration file loaded successfully"},
    {3, "Agent 7.2 configuration file loaded successfully"},
    {2, "Agent 7.1 configuration file loaded successfully"},
    {1, "Agent 2.2FP1 / 2.3 configuration file loaded successfully"},
};

// Releases 2.2FP1, 2.3 and 7.1 name the scan group "division"; the files of 2.2FP1 and 2.3 have
// no organization, path nor client-authentication port of their own.
constexpr ConfFormatVersion kLastDivisionFormat = 2;
constexpr ConfFormatVersion kOldestFormat = 1;

// The key's value as the loaded file gives it; "" when it has none.
std::string oldValue(int key) {
  char buffer[qor::install::kLongTextField];
  return getConfigurationValue(key, buffer, sizeof buffer) == CONF_OK ? buffer : "";
}

void traceTaken(int key, const char *value) {
  ZYL_TRACE_MIN(TRACE_INSTALL, "Setting %s to its old value %s", tagValues[key].name, value);
}

// An old text into a buffer of the given size.
void importText(int key, char *out, size_t size, bool traceEmpty = true) {
  copyCut(out, size, oldValue(key).c_str());
  if (out[0] != '\0' || traceEmpty) traceTaken(key, out);
}

// A leading, optionally signed decimal number of the old text (0 when there is none), held to
// the 32 bits of the record it goes into.
int32_t importNumber(int key) {
  std::string text = oldValue(key);
  traceTaken(key, text.c_str());
  errno = 0;
  long number = strtol(text.c_str(), nullptr, 10);
  if (number > INT32_MAX) return INT32_MAX;
  if (number < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(number);
}

// The old id when it is a positive decimal number that fits; 0 otherwise.
zyl_int64 positiveId(const std::string &text) {
  if (text.empty()) return 0;
  for (char c : text)
    if (c < '0' || c > '9') return 0;
  errno = 0;
  long long id = strtoll(text.c_str(), nullptr, 10);
  return errno == 0 && id > 0 ? static_cast<zyl_int64>(id) : 0;
}

int newAgentId() {
  ZYL_TRACE_MIN(TRACE_INSTALL, "Generating a new agent id");
  agentID = createID(inst_params.security_level);
  if (agentID < 0) {
    ZYL_ERROR(TRACE_INSTALL, "Could not generate agentID.");
    return IMPORT_NO_ID;
  }
  char text[32];
  zylInt64toA(text, agentID);
  ZYL_TRACE_MIN(TRACE_INSTALL, "AgentID generated: %s.", text);
  return IMPORT_DONE;
}

void clearImport() {
  devisedAgentVersion = 0;
  agentVersion[0] = '\0';
  agentID = 0;
  traceLevel[0] = '\0';
  traceSize = traceFiles = msglogSize = msglogFiles = 0;
  excludedDirs[0] = usrdt1[0] = usrdt2[0] = usrdt3[0] = assumeAutoFS[0] = '\0';
}

// The newest format the file loads in without a default put in; 0 when it loads in none, -1
// when there is no file.
int loadInSomeFormat(const std::string &path) {
  for (const auto &format : kFormats) {
    deleteConfigurationVariables();
    int rc = loadConfFile(path.c_str(), 0, format.version);
    if (rc == CONF_ERR_OPEN && format.version == kFormats[0].version) return -1;
    if (rc == CONF_OK) {
      ZYL_TRACE_MIN(TRACE_INSTALL, "%s", format.loaded);
      return format.version;
    }
  }
  deleteConfigurationVariables();
  return 0;
}

// Copies the old values over the install parameters and the import globals.
int importValues(ConfFormatVersion version) {
  std::string id = oldValue(CONF_AGENTID);
  traceTaken(CONF_AGENTID, id.c_str());
  agentID = positiveId(id);
  importText(CONF_AGENT_TEMP_DIR, inst_params.agent_temp_dir, kParamSize);
  inst_params.security_level = importNumber(CONF_SECURITY_LEVEL);
  if (version > kOldestFormat) {
    importText(CONF_ORGANIZATION, inst_params.organization, kParamSize);
    importText(CONF_PATH, inst_params.path, kParamSize);
    inst_params.client_auth_secure_port = importNumber(CONF_CLIENT_AUTH_SECURE_PORT);
  } else if (inst_params.security_level == 2) {
    // The oldest releases had one secure port for both kinds of authentication.
    inst_params.client_auth_secure_port = importNumber(CONF_SECURE_PORT);
  }
  importText(version <= kLastDivisionFormat ? CONF_DIVISION : CONF_SCAN_GROUP,
             inst_params.scan_group, kParamSize);
  importText(CONF_SERVER, inst_params.server, kParamSize);
  inst_params.port = importNumber(CONF_PORT);
  inst_params.secure_port = importNumber(CONF_SECURE_PORT);
  importText(CONF_FIPS_ENABLED, inst_params.fips_enabled, kParamSize);
  inst_params.proxy_port = importNumber(CONF_PROXY_PORT);
  copyCut(inst_params.proxy, kParamSize, oldValue(CONF_PROXY).c_str());
  char masked[kParamSize];
  maskedProxy(inst_params.proxy, masked, sizeof masked);
  traceTaken(CONF_PROXY, masked);
  importText(CONF_USE_PROXY, inst_params.use_proxy, kParamSize);
  importText(CONF_TRACE_LEVEL, traceLevel, sizeof traceLevel);
  traceSize = importNumber(CONF_TRACE_SIZE);
  traceFiles = importNumber(CONF_TRACE_FILES);
  msglogSize = importNumber(CONF_MSGLOG_SIZE);
  msglogFiles = importNumber(CONF_MSGLOG_FILES);
  importText(CONF_SCAN_EXCLUDE_DIRS, excludedDirs, sizeof excludedDirs, false);
  importText(CONF_USERDATA1, usrdt1, sizeof usrdt1, false);
  importText(CONF_USERDATA2, usrdt2, sizeof usrdt2, false);
  importText(CONF_USERDATA3, usrdt3, sizeof usrdt3, false);
  importText(CONF_ASSUME_AUTO_FS, assumeAutoFS, sizeof assumeAutoFS, false);
  // Files before 7.2.2.2 have no dsd_enabled: the answer stands rather than an empty value.
  if (!oldValue(CONF_DSD_ENABLED).empty()) importText(CONF_DSD_ENABLED, inst_params.dsd, kParamSize);
  deleteConfigurationVariables();
  // An id the agent could never use ("%AGENT_ID", 0, a text) is made anew.
  if (agentID == 0) {
    ZYL_TRACE_MIN(TRACE_INSTALL, "Old agentid %s is not a positive number", id.c_str());
    return newAgentId();
  }
  return IMPORT_DONE;
}

void freshLoggingValues() {
  ZYL_TRACE_MIN(TRACE_INSTALL, "Setting default values for the rest of parameters");
  copyCut(traceLevel, sizeof traceLevel, kFreshTraceLevel);
  traceSize = kFreshTraceSize;
  traceFiles = kFreshTraceFiles;
  msglogSize = kFreshMsglogSize;
  msglogFiles = kFreshMsglogFiles;
}

void builtInLogFilters() {
  static const char *const kSuffixes[] = {".description", ".isInherited", ".level"};
  for (int component = 0; component < TRACE_COMPONENT_COUNT; ++component) {
    const char *suffix = traceComponentSuffix(component);
    std::string name = std::string(ZYL_TRACE_LOGGER_PREFIX) + suffix;
    std::string description = "logger for " + std::string(suffix + 1) +
                              (component == TRACE_3RDPARTY ? " component" : " agent component");
    const char *values[] = {description.c_str(), "true", "DEBUG_MAX"};
    for (int i = 0; i < 3; ++i) {
      LogFilterEntry &row = vexraFilters[component * 3 + i];
      copyCut(row.key, sizeof row.key, (name + kSuffixes[i]).c_str());
      copyCut(row.value, sizeof row.value, values[i]);
      row.found = 0;
    }
  }
}

}  // namespace

namespace qor::setup {

void maskedProxy(const char *proxy, char *out, size_t size) {
  std::string text = proxy;
  size_t at = text.rfind('@');
  if (at != std::string::npos) {
    size_t scheme = text.find("://");
    size_t start = scheme != std::string::npos && scheme < at ? scheme + 3 : 0;
    text.replace(start, at - start, "****");
  }
  copyCut(out, size, text.c_str());
}

}  // namespace qor::setup

int loadOldConfigurationFile(void) {
  clearImport();
  std::string path = qor::sysrootPath(kConfFile);
  if (zyl_conf_init(qor::sysrootPath(kConfTempDir).c_str()) != CONF_OK) {
    ZYL_ERROR(TRACE_INSTALL, "Error occurs while initializing configuration");
    return IMPORT_NOT_PREPARED;
  }
  ZYL_TRACE_MIN(TRACE_INSTALL, "Try to load Agent configuration file (%s)", path.c_str());
  int version = loadInSomeFormat(path);
  if (version == 0) {
    ZYL_ERROR(TRACE_INSTALL,
              "Old configuration file found but is either corrupted or from not supported release");
    return IMPORT_UNSUPPORTED;
  }
  copyCut(agentVersion, sizeof agentVersion, kAgentVersion);
  ZYL_TRACE_MIN(TRACE_INSTALL, "Setting %s to its default value %s)",
                tagValues[CONF_AGENT_VERSION].name, agentVersion);
  if (version > 0) {
    devisedAgentVersion = version;
    return importValues(version);
  }
  int rc = newAgentId();
  if (rc != IMPORT_DONE) return rc;
  freshLoggingValues();
  return IMPORT_DONE;
}

int loadOldLogFilters(void) {
  builtInLogFilters();
  PropList *list = nullptr;
  int rc = createPropList(qor::sysrootPath(kLogConfFile).c_str(), &list);
  if (rc != 0) return rc;
  for (LogFilterEntry &row : vexraFilters) {
    const char *value = getPropValueNoTrace(list, row.key);
    if (value == nullptr) continue;
    copyCut(row.value, sizeof row.value, value);
    row.found = 1;
  }
  deletePropList(list);
  return 0;
}
