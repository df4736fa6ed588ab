// The key table of the configuration file and the rules of each key, with lookups by name.
#include <string.h>

#include <iterator>

#include "agent/common/configuration/conf_internal.h"
#include "agent/common/trace/trace.h"

namespace {

// Keeps what is known about each configuration key in two arrays that share the ConfKey index:
// tagValues with the name, the current value and its mutex, and kKeyRules with the default and the
// checks. The loader, the store and the -set helpers work with that same index, so a row's
// position is its identity. The functions below turn a name into an index or answer questions
// about one row. Names are read without a lock, while a value pointer is read under its row's
// mutex, which zyl_conf_init has to make first.
const char kAgentIdComment[] = "\n\n# Agent Identifier\n";
const char kScanGroupComment[] =
    "\n\n"
    "# Scan Group (division) that the agent should be a member of.\n"
    "# This is a recommendation and is only used for the initial registration with\n"
    "# the server. The server may ignore the recommendation and reassign the agent\n"
    "# into a default scan group that has been designated by the inventory\n"
    "# administrator on the server. The inventory administrator may also reassign\n"
    "# the agent to another scan group at anytime. This value may not reflect the\n"
    "# current scan group that the agent is actually assigned to if it has\n"
    "# reassigned on the server.\n";

// The choice counts only in a reload: reload_parm calls the row's function, and any result but 1
// keeps the current value. On a first load both kinds of key take what the file gives.
#define KEEP default_cb_func
#define TAKE reload_cb_func

}  // namespace

// Row order must follow ConfKey: "port" stands in row 5 because CONF_PORT is 5. A new key needs
// its enum entry, its row here and its row in kKeyRules at the same position. Value and mutex
// start as null; storeValue and zyl_conf_init fill them.
TagValue tagValues[CONF_KEY_COUNT] = {
    {"agent_version", nullptr, KEEP, nullptr, 1, nullptr},
    {"agentid", nullptr, KEEP, kAgentIdComment, 1, nullptr},
    {"scan_group", nullptr, KEEP, kScanGroupComment, 1, nullptr},
    {"organization", nullptr, KEEP, nullptr, 1, nullptr},
    {"server", nullptr, KEEP, nullptr, 1, nullptr},
    {"port", nullptr, KEEP, nullptr, 1, nullptr},
    {"path", nullptr, KEEP, nullptr, 1, nullptr},
    {"security_level", nullptr, KEEP, nullptr, 0, nullptr},
    {"secure_port", nullptr, KEEP, nullptr, 0, nullptr},
    {"client_auth_secure_port", nullptr, KEEP, nullptr, 0, nullptr},
    {"fips_enabled", nullptr, KEEP, nullptr, 1, nullptr},
    {"use_proxy", nullptr, KEEP, nullptr, 1, nullptr},
    {"proxy", nullptr, KEEP, nullptr, 0, nullptr},
    {"proxy_port", nullptr, KEEP, nullptr, 0, nullptr},
    {"trace_level", nullptr, TAKE, nullptr, 1, nullptr},
    {"trace_size", nullptr, TAKE, nullptr, 1, nullptr},
    {"trace_files", nullptr, TAKE, nullptr, 0, nullptr},
    {"msglog_size", nullptr, TAKE, nullptr, 1, nullptr},
    {"msglog_files", nullptr, TAKE, nullptr, 0, nullptr},
    {"agent_base_dir", nullptr, KEEP, nullptr, 1, nullptr},
    {"agent_base_data_dir", nullptr, KEEP, nullptr, 1, nullptr},
    {"pernith_common_dir", nullptr, KEEP, nullptr, 0, nullptr},
    {"agent_temp_dir", nullptr, KEEP, nullptr, 0, nullptr},
    {"scan_exclude_dirs", nullptr, TAKE, nullptr, 0, nullptr},
    {"assume_auto_fs", nullptr, TAKE, nullptr, 0, nullptr},
    {"userdata1", nullptr, TAKE, nullptr, 0, nullptr},
    {"userdata2", nullptr, TAKE, nullptr, 0, nullptr},
    {"userdata3", nullptr, TAKE, nullptr, 0, nullptr},
    {"dsd_enabled", nullptr, TAKE, nullptr, 0, nullptr},
#ifdef ZYL_CONF_LEGACY_DIVISION
    // Older releases named the scan group so; it is only ever read.
    {"division", nullptr, KEEP, nullptr, 1, nullptr},
#endif
};

namespace qor::conf {

using D = Default;
using R = Rule;

// Matched to tagValues by position alone; the key names at the right are only comments. Row 13,
// for example, gives proxy_port the default 3128 and the port rule because CONF_PROXY_PORT is 13.
// The legacy row depends on the same macro as its counterpart in tagValues, so both tables grow
// together.
const KeyRule kKeyRules[CONF_KEY_COUNT] = {
    {D::None, nullptr, R::AgentVersion, R::Any, false, true},         // agent_version
    {D::None, nullptr, R::Id64, R::Never, false, false},              // agentid
    {D::None, nullptr, R::Any, R::Any, true, false},                  // scan_group
    {D::None, nullptr, R::Any, R::Never, false, false},               // organization
    {D::None, nullptr, R::Any, R::Any, true, false},                  // server
    {D::None, nullptr, R::Port, R::Port, true, false},                // port
    {D::None, nullptr, R::Any, R::Never, false, false},               // path
    {D::Text, "0", R::SecurityLevel, R::SecurityLevel, true, false},  // security_level
    {D::Text, "9999", R::Port, R::Port, true, false},                 // secure_port
    {D::Text, "9977", R::Port, R::Port, true, false},                 // client_auth_secure_port
    {D::None, nullptr, R::Any, R::YesNo, true, false},                // fips_enabled
    {D::None, nullptr, R::YesNo, R::YesNo, true, false},              // use_proxy
    {D::Text, "none", R::Any, R::Any, true, false},                   // proxy
    {D::Text, "3128", R::Port, R::Port, true, false},                 // proxy_port
    {D::None, nullptr, R::TraceLevel, R::TraceLevel, true, true},     // trace_level
    {D::None, nullptr, R::LogSize, R::LogSize, true, true},           // trace_size
    {D::Text, "6", R::LogFiles, R::LogFiles, true, false},            // trace_files
    {D::None, nullptr, R::LogSize, R::LogSize, true, true},           // msglog_size
    {D::Text, "6", R::LogFiles, R::LogFiles, true, false},            // msglog_files
    {D::None, nullptr, R::Any, R::Never, false, false},               // agent_base_dir
    {D::None, nullptr, R::Any, R::Never, false, false},               // agent_base_data_dir
    {D::None, nullptr, R::Any, R::Any, true, false},                  // pernith_common_dir
    {D::TempDir, nullptr, R::AbsolutePath, R::Never, false, false},   // agent_temp_dir
    {D::Text, "", R::Any, R::Any, false, true},                       // scan_exclude_dirs
    {D::Text, "none", R::AutoFs, R::AutoFs, true, true},              // assume_auto_fs
    {D::Text, "", R::Any, R::Any, true, true},                        // userdata1
    {D::Text, "", R::Any, R::Any, true, true},                        // userdata2
    {D::Text, "", R::Any, R::Any, true, true},                        // userdata3
    {D::Text, "n", R::Unchecked, R::YesNo, true, true},               // dsd_enabled
#ifdef ZYL_CONF_LEGACY_DIVISION
    {D::None, nullptr, R::Any, R::Never, false, false},               // division
#endif
};

static_assert(std::size(kKeyRules) == std::size(tagValues), "one rule row per key");

}  // namespace qor::conf

// Compares exactly, case included. A failure cannot be reported as 0, since that is the index of
// agent_version, so it gives an index beyond the table: 30 in the build with 29 keys. Callers must
// check the range before they index with it.
int keyFromString(const char *name) {
  if (name != nullptr)
    for (int key = 0; key < CONF_KEY_COUNT; ++key)
      if (strcmp(tagValues[key].name, name) == 0) return key;
  // Reached both by an unknown name and by a null one, which skips the loop; the substitute text
  // is there because printing a null string with %s is undefined.
  ZYL_ERROR(TRACE_CORE, "key: %s is not part of the configuration.",
            name != nullptr ? name : "(null)");
  return CONF_KEY_COUNT + 1;
}

// A name that does not fit is cut without notice: "server" with length 5 becomes "serv". With a
// null buffer or no length nothing is copied, yet a valid key still gives CONF_OK.
int getConfigurationKey(int key, char *buffer, int length) {
  if (!zyl_conf_init_done) return CONF_ERR_STATE;
  if (!qor::conf::validKey(key)) return CONF_ERR_KEY;
  if (buffer != nullptr && length > 0) {
    // The test for a positive length must come first, because 0 minus 1 as size_t would wrap to a
    // huge limit.
    size_t cut = strnlen(tagValues[key].name, static_cast<size_t>(length) - 1);
    memcpy(buffer, tagValues[key].name, cut);
    buffer[cut] = '\0';
  }
  return CONF_OK;
}

// An index outside the table counts as not critical here, whereas isMissingValue reports such an
// index as missing.
int isCriticalValue(int key) {
  return qor::conf::validKey(key) && tagValues[key].mandatory ? 1 : 0;
}

// Relies on the enum keeping scan_exclude_dirs to dsd_enabled, 23 to 28, in one run of reloadable
// keys that are not mandatory. A key inserted between them is included as well. trace_files and
// msglog_files lie outside the run, so an empty line in a reload does not make parsePiece reset
// them.
int isReloadableAndOptional(int key) {
  return key >= CONF_SCAN_EXCLUDE_DIRS && key <= CONF_DSD_ENABLED ? 1 : 0;
}

// There is no test of zyl_conf_init_done, so the row mutex must already exist. An empty string
// that is stored counts as present.
int isMissingValue(int key) {
  if (!qor::conf::validKey(key)) return 1;
  TagValue &row = tagValues[key];
  lockMutex(row.mutex);
  // Compared under the mutex because storeValue frees and replaces this pointer under it; the
  // answer may be outdated once the lock is released.
  bool missing = row.value == nullptr;
  unlockMutex(row.mutex);
  return missing ? 1 : 0;
}
