// Fuzz target of the property text readers: lines of a file or a server reply through both line
// parsers, the trimming and the value checks; a whole input also through createPropList.
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "agent/common/utility/prop_list.h"
#include "testing/fuzz_scratch.h"

namespace {

// Feeds arbitrary bytes to the property parsers and aborts when a result breaks a bound. The input
// is cut at newlines, and each piece runs through both line parsers, the value checks and the
// trimming, starting from a fresh copy because the parsers change their text in place. The whole
// input then goes through a scratch file into a property list, where each entry's name is looked
// up.
void checkLine(const std::string &text) {
  std::string line = text;
  char *name = nullptr, *value = nullptr;
  if (parseln(&line[0], &name, &value) == 0 && name != nullptr) {
    if (strlen(name) > line.size() || strlen(value) > line.size()) abort();
    std::string copy = value;
    validateProp(name, &copy[0]);
    decodable(value);
  }
  line = text;
  if (parselnStrict(&line[0], &name, &value) == 0) {
    if (strchr(name, '#') != nullptr) abort();
  }
  line = text;
  trimString(&line[0]);
  if (strlen(line.c_str()) > text.size()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t start = 0;
  // The bound includes the size, so an empty input and the empty piece after a final newline are
  // tested too.
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    checkLine(std::string(input.c_str() + start, strnlen(input.c_str() + start, end - start)));
    start = end + 1;
  }
  std::string path = qor::test::fuzzScratchDir() + "/input.properties";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) abort();
  if (write(fd, data, size) == static_cast<ssize_t>(size)) {
    PropList *list = nullptr;
    if (createPropList(path.c_str(), &list) == 0) {
      for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e))
        getPropValueNoTrace(list, static_cast<PropEntry *>(e)->name);
      deletePropList(list);
    }
  }
  close(fd);
  return 0;
}
