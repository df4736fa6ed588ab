// The child-process layer's text handling over arbitrary bytes: a command line split into words,
// a search-path variable with an entry put in front, and a process's argument file as the kernel
// gives it (read from memory files through the system layer).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "agent/common/os_utils/zyl_process.h"
#include "agent/common/utility/unix/platform.h"
#include "agent/common/utility/unix/testing/memory_files.h"

namespace {

void splitCommand(const std::string &input) {
  std::string text = input.c_str();  // a command line ends at its first NUL
  size_t length = text.size();
  char *words[ZYL_MAX_COMMAND_WORDS + 1];
  int count = zyl_split_command(&text[0], words);
  if (count < -1 || count > ZYL_MAX_COMMAND_WORDS) abort();
  for (int i = 0; i < count; ++i)
    if (words[i] < &text[0] || words[i] + strlen(words[i]) > &text[0] + length) abort();
  if (count >= 0 && words[count] != nullptr) abort();
}

void prependPath(const std::string &old, const std::string &entry) {
  const char *name = "QOR_FUZZ_PATH";
  setenv(name, old.c_str(), 1);
  std::string before = getenv(name);
  if (env_var_prepend(name, entry.c_str()) != 0) {
    if (before != getenv(name)) abort();  // refused: unchanged
    return;
  }
  std::string now = getenv(name);
  if (now != before && now != entry + (before.empty() ? "" : ":" + before)) abort();
}

void processArgs(const std::string &bytes) {
  qor::sys::MemoryFiles files;
  qor::sys::ScopedSystem use(files);
  files.put(qor::platform::processArgsPath(4242), bytes);
  std::string args;
  if (qor::platform::processArgs(4242, &args) != 0) abort();
  if (args.size() > qor::platform::kProcessArgsLength || args.find('\0') != std::string::npos)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  splitCommand(input);
  std::string first = input.c_str();
  std::string second = first.size() < input.size() ? input.c_str() + first.size() + 1 : "";
  prependPath(first, second);
  processArgs(input);
  return 0;
}
