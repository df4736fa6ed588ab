// Fuzz target of the decoders of outside text at install time: response-file values, configured
// agent ids and directory paths; checks the properties each decoder promises.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/configuration/dirs/agent_dirs.h"
#include "agent/install/lib/agent_id.h"
#include "agent/install/lib/install_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  text.resize(strlen(text.c_str()));

  std::string decoded = text;
  int rc = decodeContent(&decoded[0]);
  if (rc != -1) {
    // A decoded value is one line of printable text, never longer than its source.
    for (const char *p = decoded.c_str(); *p != '\0'; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c < 0x20 || c == 0x7F) abort();
    }
    if (strlen(decoded.c_str()) > text.size()) abort();
  }

  char destination[64];
  if (decodeAgentID(text.c_str(), destination, sizeof destination, 2) == 1 &&
      strlen(destination) >= sizeof destination)
    abort();

  std::string path = text;
  std::string before = path;
  if (resolvePath(&path[0]) == 1 && strcmp(path.c_str(), before.c_str()) != 0) abort();
  if (strlen(path.c_str()) > before.size()) abort();
  if (getFileName(text.c_str()) != nullptr && strchr(text.c_str(), '/') == nullptr) abort();
  return 0;
}
