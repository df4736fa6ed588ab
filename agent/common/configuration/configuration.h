// The agent configuration file qoragent.ini: its key table, loading with validation and defaults,
// reloads, copies of values for any thread, single-key edits and the -set option's helpers.
#pragma once

#include "agent/common/utility/unix/zyl_thread.h"

#include <string_view>

// Index of a key, equal to its row in tagValues. The setup tool's build (compiled with
// ZYL_CONF_LEGACY_DIVISION) has one more key after the agent's 29.
typedef enum ConfKey {
  CONF_AGENT_VERSION = 0,
  CONF_AGENTID = 1,
  CONF_SCAN_GROUP = 2,
  CONF_ORGANIZATION = 3,
  CONF_SERVER = 4,
  CONF_PORT = 5,
  CONF_PATH = 6,
  CONF_SECURITY_LEVEL = 7,
  CONF_SECURE_PORT = 8,
  CONF_CLIENT_AUTH_SECURE_PORT = 9,
  CONF_FIPS_ENABLED = 10,
  CONF_USE_PROXY = 11,
  CONF_PROXY = 12,
  CONF_PROXY_PORT = 13,
  CONF_TRACE_LEVEL = 14,
  CONF_TRACE_SIZE = 15,
  CONF_TRACE_FILES = 16,
  CONF_MSGLOG_SIZE = 17,
  CONF_MSGLOG_FILES = 18,
  CONF_AGENT_BASE_DIR = 19,
  CONF_AGENT_BASE_DATA_DIR = 20,
  CONF_PERNITH_COMMON_DIR = 21,
  CONF_AGENT_TEMP_DIR = 22,
  CONF_SCAN_EXCLUDE_DIRS = 23,
  CONF_ASSUME_AUTO_FS = 24,
  CONF_USERDATA1 = 25,
  CONF_USERDATA2 = 26,
  CONF_USERDATA3 = 27,
  CONF_DSD_ENABLED = 28,
#ifdef ZYL_CONF_LEGACY_DIVISION
  CONF_DIVISION = 29,
#endif
  CONF_KEY_COUNT  // number of rows of tagValues
} ConfKey;

// The legacy scan-group key of the setup tool's build, or -1 where the build has none.
#ifdef ZYL_CONF_LEGACY_DIVISION
constexpr int kConfDivisionKey = CONF_DIVISION;
#else
constexpr int kConfDivisionKey = -1;
#endif

// Format version (1 to 9) of a configuration file, given to the loader.
typedef int ConfFormatVersion;

// Result codes of the module.
enum {
  CONF_OK = 1,
  CONF_ERR_OPEN = -1,        // file cannot be opened (load, or the append of a change)
  CONF_ERR_STATE = -2,       // not initialised, no file, no memory, mandatory key bad, file write
  CONF_ERR_NOT_IN_FILE = -3, // key not in the file (a change then appends it)
  CONF_ERR_KEY = -4,         // index out of range, or a line's name that is no key
  CONF_ERR_SEPARATOR = -5,   // a line without '='
  CONF_ERR_NO_VALUE = -6,    // the key has no value, or a line's value is empty
  CONF_ERR_NOT_RELOADABLE = -7,
  CONF_ERR_BAD_VALUE = -8,   // a value that cannot be taken
  CONF_ERR_RANGE = -9,
  CONF_ERR_SKIPPED = -10,    // an empty or comment line
  CONF_DEFAULTED = -12       // a value was replaced by its default; the values are usable
};

// Where parseBuffer reports what it made of a line when a caller wants to know.
typedef struct ConfReportContext {
  void *userData;
  void (*output)(void *userData, const char *message, int length, int flags);
} ConfReportContext;

// Asked during a reload whether a value read from the file replaces the current one.
typedef int (*ConfReloadCallback)(const char *name, const char *value, ConfReportContext *context);

// One row of the key table.
typedef struct TagValue {
  const char *name;           // the key's name in the file
  char *value;                // heap copy owned by the table; NULL while the key is missing
  ConfReloadCallback reload;  // reload_cb_func or default_cb_func
  const char *comment;        // written before the key when it is appended, or NULL
  char mandatory;             // 1 for a key the file must give validly
  Mutex *mutex;               // guards value; made by zyl_conf_init
} TagValue;

extern TagValue tagValues[CONF_KEY_COUNT];

// Set-up and loading.
int zyl_conf_init(const char *defaultTempDir);
int loadConfFile(const char *path, int reload, ConfFormatVersion version);
void deleteConfigurationVariables(void);

// Values and names, copied into buffer (cut to length - 1 bytes and terminated).
int getConfigurationValue(int key, char *buffer, int length);
int getConfigurationKey(int key, char *buffer, int length);
// Writes the value into the file last loaded (its line edited, else appended) and the table. A
// value holding a carriage return, a line feed or a NUL is refused with CONF_ERR_BAD_VALUE.
int setConfigurationValue(int key, const char *value);
int setConfigurationValue(int key, std::string_view value);
namespace qor::conf {
// Whether a value can stand on one line of the file: no carriage return, line feed or NUL, which
// would end the line early and let the rest become a key of its own.
bool fitsOneLine(std::string_view value);
}  // namespace qor::conf

// Names and the command line's -set option.
int keyFromString(const char *name);
int discardAllButUnsupported(const char *name);
int acceptReloadableVal(const char *value, int key);
int isKeyReloadable(int key);
int agentUseProxy(void);

// The checks of the key table.
int isAbsolutePath(const char *text);
int checkInteger(const char *text, long *value);
int checkRange(long value, long lowest, long highest);
int checkID64(const char *text);
int isValidValue(int key, ConfFormatVersion version);
int checkValue(int key, ConfFormatVersion version);
int checkConf(ConfFormatVersion version);
void setDefaultValue(int key);
int isMissingValue(int key);
int isCriticalValue(int key);
int isReloadableAndOptional(int key);

// Steps of the loader and of a change, callable on their own.
int reload_parm(int key, int reload, const char *value, ConfReportContext *context);
int default_cb_func(const char *name, const char *value, ConfReportContext *context);
int reload_cb_func(const char *name, const char *value, ConfReportContext *context);
int parseBuffer(const char *text, int reload, ConfReportContext *context);
void handle_error(int code, const char *name, const char *value, const char *line,
                  ConfReportContext *context);
int zyl_modify_param_in_file(int key, const char *value);
int zyl_add_param_to_file(int key, const char *value);
