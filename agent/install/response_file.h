// The install parameters of one host: built-in defaults, then the answers of the response file
// under their current or older key names, each taken over only when it passes its key's check.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "agent/common/utility/prop_list.h"
#include "agent/install/setup_limits.h"

// Texts are NUL-terminated within their buffers; directories end with '/'.
typedef struct InstallParameters {
  char temp_dir[qor::setup::kParamSize];  // directory of the shipped default files
  char scan_group[qor::setup::kParamSize];
  char server[qor::setup::kParamSize];
  int32_t port;
  int32_t secure_port;
  char path[qor::setup::kParamSize];
  char organization[qor::setup::kParamSize];
  char use_proxy[qor::setup::kParamSize];  // "y" or "n"
  char proxy[qor::setup::kParamSize];
  int32_t proxy_port;
  int32_t security_level;
  char fips_enabled[qor::setup::kParamSize];  // "y" or "n"
  char agent_base_dir[qor::setup::kParamSize];
  char agent_base_data_dir[qor::setup::kParamSize];
  char agent_temp_dir[qor::setup::kParamSize];
  int32_t client_auth_secure_port;
  char dsd[qor::setup::kParamSize];  // "y" or "n"
  char oxa_install_path[qor::setup::kParamSize];  // the scanner installer's -d, or empty
  int32_t oxa_single_user_mode;                   // 1: the scanner installer's -r
} InstallParameters;

// How one response-file value is taken over.
typedef enum ResponseValueType {
  RESPONSE_TEXT = 0,     // copied as it is; empty refused
  RESPONSE_DECODED = 1,  // copied, then %XX and '+' decoded; empty refused
  RESPONSE_INTEGER = 2,  // the whole value a decimal number (empty is 0)
  RESPONSE_YES_NO = 3,   // "y" for yes, Y, y; "n" for no, N, n; other words refused
  RESPONSE_FLAG = 4      // 1 for Y, y, true, yes; 0 for anything else
} ResponseValueType;

extern InstallParameters inst_params;
// Sources and destinations of the files the tool places (entries of qor::setup::FileEntry).
extern char inst_srcfiles[qor::setup::kFileEntries][qor::setup::kParamSize];
extern char inst_destfiles[qor::setup::kFileEntries][qor::setup::kParamSize];
// The install directory, the keystore directory and its private-certificate directory.
extern char destdir[qor::setup::kParamSize];
extern char certdir[qor::setup::kParamSize];
extern char privatedir[qor::setup::kParamSize];

// Defaults, then the response file (argument path, else $QVX_RESPONSE_FILE_PATH, else
// /etc/response_file.txt): 0 read, 1 no response file (defaults kept), -1 failure.
int setParametersNew(const char *installDir, const char *dataDir, const char *responseFile);
// The built-in values and the default sources and directories: 1, or 0 when a path they are
// made of does not fit its buffer.
int setDefaultInstParams(const char *installDir, const char *dataDir);
// Renames every key that equals an older name, ignoring case, to its current name: 0, or -1.
int mapPropNames(PropList *list);
// Takes over the value of key from the list when present and valid; 1 taken over, 0 not.
// Text types write a buffer of qor::setup::kParamSize bytes, the number types an int32_t.
int readAndValidResponseParam(PropList *list, char *target, const char *key,
                              ResponseValueType type);
int readAndValidResponseParam(PropList *list, int32_t *target, const char *key,
                              ResponseValueType type);
const char *getOXAInstallPath(void);
int getOXASingleUserMode(void);

namespace qor::setup {

// text into out (size bytes), cut to size - 1 bytes and terminated.
void copyCut(char *out, size_t size, const char *text);
// dir + name into out (kParamSize bytes): true, or false (out emptied) when it does not fit.
bool joinPath(char *out, const char *dir, const char *name);
// Copies text into out (kParamSize bytes) with a '/' appended when it lacks one: true, or false
// (out emptied) when it does not fit.
bool copyDirectory(char *out, const char *text);

}  // namespace qor::setup
