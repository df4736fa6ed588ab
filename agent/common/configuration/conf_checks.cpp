// Validation of the loaded values by format version, defaults, and the check after a load.
#include <stdlib.h>
#include <string.h>

#include "agent/common/configuration/conf_internal.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/zyl_int64.h"

namespace {

using qor::conf::keyBit;

// What one format version passes over and which agent_version it wants (NULL: any text).
struct VersionRule {
  const char *agentVersion;
  // One bit per key, as keyBit makes it. checkConf skips these keys entirely, so they are neither
  // reported nor given a default.
  uint64_t excused;
};

constexpr uint64_t kNoDataDir = keyBit(CONF_AGENT_BASE_DATA_DIR) | keyBit(CONF_DSD_ENABLED);
constexpr uint64_t kEarly = keyBit(CONF_AGENT_VERSION) | keyBit(CONF_SCAN_GROUP) | kNoDataDir;
// The legacy scan-group key is checked only for the releases that used it (1 and 2).
constexpr uint64_t kDivision = keyBit(kConfDivisionKey);

// Index 0 is the rule for versions above the known ones.
const VersionRule kVersionRules[kConfFormatMax + 1] = {
    {nullptr, keyBit(CONF_DSD_ENABLED) | kDivision},                  // above 9: as 6, any version
    {nullptr, kEarly | keyBit(CONF_CLIENT_AUTH_SECURE_PORT)},         // 1
    {nullptr, kEarly},                                                // 2
    {nullptr, kNoDataDir | kDivision},                                // 3
    {"7.2.1.0", kNoDataDir | kDivision},                              // 4
    {"7.2.2.0", kNoDataDir | kDivision},                              // 5
    {"7.2.2.1", keyBit(CONF_DSD_ENABLED) | kDivision},                // 6
    {"7.2.2.12", keyBit(CONF_DSD_ENABLED) | kDivision},               // 7
    {"7.2.2.2", keyBit(CONF_DSD_ENABLED) | kDivision},                // 8
    {"7.2.2.21", keyBit(CONF_DSD_ENABLED) | kDivision},               // 9
};

// Maps any version to a row without leaving the table. Versions above the known ones use row 0,
// and those below the lowest are treated as format 3, so that they do not land on row 0 by
// accident.
const VersionRule &versionRule(ConfFormatVersion version) {
  if (version > kConfFormatMax) return kVersionRules[0];
  if (version < kConfFormatMin) return kVersionRules[3];
  return kVersionRules[version];
}

// The comparison is exact and case-sensitive, so "MIN" matches but "min" does not. The text must
// not be NULL; passes sorts that out first.
bool oneOf(const char *text, std::initializer_list<const char *> choices) {
  for (const char *choice : choices)
    if (strcmp(text, choice) == 0) return true;
  return false;
}

// The order matters: value is set only when checkInteger succeeds, and the range check is then the
// first to read it.
bool integerIn(const char *text, long lowest, long highest) {
  long value;
  return checkInteger(text, &value) && checkRange(value, lowest, highest);
}

}  // namespace

namespace qor::conf {

// Judges a text by one rule, for whichever key the caller has in mind. NULL is settled before the
// switch, so the cases below may compare the text freely.
bool passes(Rule rule, const char *text, ConfFormatVersion version) {
  // A key that is not validated passes even without a value.
  if (text == nullptr) return rule == Rule::Unchecked;
  switch (rule) {
    case Rule::Any:
      return true;
    case Rule::Never:
      return false;
    case Rule::Unchecked:
      return true;
    case Rule::AgentVersion: {
      const char *wanted = versionRule(version).agentVersion;
      return wanted == nullptr || strcmp(text, wanted) == 0;
    }
    case Rule::Id64:
      return checkID64(text) == 1;
    case Rule::Port:
      return integerIn(text, kPortMin, kPortMax);
    case Rule::SecurityLevel:
      return integerIn(text, kSecurityLevelMin, kSecurityLevelMax);
    case Rule::LogSize:
      return integerIn(text, kLogSizeMin, kLogSizeMax);
    case Rule::LogFiles:
      return integerIn(text, kLogFilesMin, kLogFilesMax);
    case Rule::YesNo:
      return oneOf(text, {"y", "n", "Y", "N"});
    case Rule::TraceLevel:
      return oneOf(text, {"MIN", "MID", "MAX"});
    case Rule::AutoFs:
      return oneOf(text, {"local", "remote", "other", "none"});
    case Rule::AbsolutePath:
      return isAbsolutePath(text) == 1;
  }
  // Reached only by a value outside the enumeration, which is refused.
  return false;
}

}  // namespace qor::conf

// Looks at the first character only; whether the path exists is not checked.
int isAbsolutePath(const char *text) { return text != nullptr && text[0] == '/' ? 1 : 0; }

// The whole text must be used up: "12x" and "12 " fail, while blanks or a sign before the digits
// are accepted, as strtol does. The value may be NULL when only the form matters.
int checkInteger(const char *text, long *value) {
  if (text == nullptr) return 0;
  char *end = nullptr;
  long parsed = strtol(text, &end, 10);
  if (*end != '\0') return 0;
  // Beyond long: read as the nearest long, which every bound of the table refuses.
  if (value != nullptr) *value = parsed;
  return 1;
}

// Both bounds belong to the range.
int checkRange(long value, long lowest, long highest) {
  return value >= lowest && value <= highest ? 1 : 0;
}

int checkID64(const char *text) {
  if (text == nullptr || text[0] == '\0') return 0;
  // An id still to be made by the agent.
  if (strcasecmp(text, "%AGENT_ID") == 0) return 1;
  // Only digits are allowed, so a sign or a blank anywhere refuses the id.
  for (const char *p = text; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return 0;
  // A result of 0 is accepted only if the text starts with a zero, so "0" passes.
  return aToZylInt64(text) != 0 || text[0] == '0' ? 1 : 0;
}

// Holds the key's mutex during the check because storeValue may replace the text under the same
// mutex.
int isValidValue(int key, ConfFormatVersion version) {
  if (!qor::conf::validKey(key)) return 0;
  TagValue &row = tagValues[key];
  qor::conf::Locked lock(row.mutex);
  return qor::conf::passes(qor::conf::kKeyRules[key].load, row.value, version) ? 1 : 0;
}

// A key without a default keeps what it has. No lock is taken here, since storeValue takes the
// key's mutex itself.
void setDefaultValue(int key) {
  if (!qor::conf::validKey(key)) return;
  const qor::conf::KeyRule &rule = qor::conf::kKeyRules[key];
  const char *text = nullptr;
  if (rule.defaultKind == qor::conf::Default::Text) text = rule.defaultText;
  if (rule.defaultKind == qor::conf::Default::TempDir) text = zyl_default_temp_dir;
  if (text == nullptr) return;
  if (!qor::conf::storeValue(key, text, strlen(text)))
    ZYL_ERROR(TRACE_SYSTEM, "setDefaultValue - malloc failed");
}

// Settles one key and repairs it where it can. A missing or invalid critical key gives
// CONF_ERR_STATE and is left untouched; other keys get their default.
int checkValue(int key, ConfFormatVersion version) {
  if (!qor::conf::validKey(key)) return CONF_ERR_KEY;
  int result;
  if (isMissingValue(key)) {
    if (isCriticalValue(key)) {
      result = CONF_ERR_STATE;
    } else {
      setDefaultValue(key);
      // Keys that are reloadable and optional may be absent without notice, so the default does
      // not count as a deviation. An invalid value for such a key still does.
      result = isReloadableAndOptional(key) ? CONF_OK : CONF_DEFAULTED;
    }
  } else if (isValidValue(key, version)) {
    result = CONF_OK;
  } else if (isCriticalValue(key)) {
    result = CONF_ERR_STATE;
  } else {
    setDefaultValue(key);
    result = CONF_DEFAULTED;
  }
  if (result == CONF_ERR_STATE)
    ZYL_TRACE_MAX(TRACE_CORE, "Mandatory attribute %d not present in config file", key);
  if (result == CONF_DEFAULTED)
    ZYL_TRACE_MAX(TRACE_CORE, "Failed loading attribute %d value. Using default", key);
  return result;
}

// Goes through all keys even after a bad one, so that the remaining keys still get their defaults
// and trace lines.
int checkConf(ConfFormatVersion version) {
  uint64_t excused = versionRule(version).excused;
  bool mandatoryBad = false, defaulted = false;
  for (int key = 0; key < CONF_KEY_COUNT; ++key) {
    if (excused & keyBit(key)) continue;
    int result = checkValue(key, version);
    mandatoryBad = mandatoryBad || result == CONF_ERR_STATE;
    defaulted = defaulted || result == CONF_DEFAULTED;
  }
  // The worst result wins: one bad mandatory key outweighs any number of defaulted ones.
  return mandatoryBad ? CONF_ERR_STATE : defaulted ? CONF_DEFAULTED : CONF_OK;
}
