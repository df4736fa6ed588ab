// Fuzzes the response file: any bytes read as a response file leave install parameters that the
// configuration file can carry: one line of printable ASCII per text, ports the agent takes,
// a security level it knows, y or n where a yes/no answer goes.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "agent/install/response_file.h"

namespace {

void requireLine(const char *text, size_t size) {
  size_t n = strnlen(text, size);
  if (n == size) abort();  // not terminated within its buffer
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7E) abort();
  }
}

void requirePort(int32_t port) {
  if (port < 1 || port > 65535) abort();
}

void requireYesNo(const char *text) {
  if (strcmp(text, "y") != 0 && strcmp(text, "n") != 0) abort();
}

// A private directory for the file, made once and removed at exit (a plain array, so that it is
// still there when the exit handler runs).
char g_scratch[] = "/tmp/response_fuzz.XXXXXX";

std::string responsePath() { return std::string(g_scratch) + "/response.txt"; }

const char *scratch() {
  static const bool made = [] {
    if (mkdtemp(g_scratch) == nullptr) abort();
    atexit([] {
      unlink(responsePath().c_str());
      rmdir(g_scratch);
    });
    return true;
  }();
  return made ? g_scratch : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  scratch();
  std::string path = responsePath();
  FILE *f = fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  if (size > 0 && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
  int rc = setParametersNew("/opt/agent", "/var/agent", path.c_str());
  if (rc != 0 && rc != -1) abort();
  if (rc == -1) return 0;
  const InstallParameters &p = inst_params;
  for (const char *text : {p.temp_dir, p.scan_group, p.server, p.path, p.organization, p.proxy,
                           p.agent_temp_dir, p.oxa_install_path})
    requireLine(text, qor::setup::kParamSize);
  for (int32_t port : {p.port, p.secure_port, p.client_auth_secure_port, p.proxy_port})
    requirePort(port);
  if (p.security_level < 0 || p.security_level > 2) abort();
  for (const char *answer : {p.use_proxy, p.fips_enabled, p.dsd}) requireYesNo(answer);
  if (p.oxa_single_user_mode != 0 && p.oxa_single_user_mode != 1) abort();
  if (p.temp_dir[strlen(p.temp_dir) - 1] != '/') abort();
  for (int i = 0; i < qor::setup::kFileEntries; ++i) requireLine(inst_srcfiles[i], qor::setup::kParamSize);
  return 0;
}
