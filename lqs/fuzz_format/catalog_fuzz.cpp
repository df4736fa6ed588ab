// Fuzz target of the catalogue reader: the input is a catalogue file, opened through a path like
// any other, then every set and message it names is read in three code sets.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "lqs/lqs_cat_internal.h"
#include "lqs/lqs_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = (lqs_init(), true);
  (void)started;
  int fd = memfd_create("catalog_fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  lqs_catd cat = lqs_catopen(path.c_str(), 0, nullptr);
  if (cat != nullptr) {
    const lqs_cs_t codeSets[] = {nullptr, utf8_cs, os_cs};
    size_t total = 0;
    for (size_t i = 0; i < cat->sets.size(); ++i) {
      const int setId = cat->sets[i].setId;
      for (int64_t wide = int64_t{setId} - 1; wide <= int64_t{setId} + 1; ++wide) {
        if (wide < INT32_MIN || wide > INT32_MAX) continue;
        const int probe = static_cast<int>(wide);
        MCSetT *set = lqs::cat::MCGetSet(cat, probe);
        if (set == nullptr) continue;
        for (int m = 0; m < set->numMsgs; ++m) {
          const int msgId = set->msgs[m].msgId;
          for (lqs_cs_t cs : codeSets) {
            const char *text = lqs_catgets(cat, probe, msgId, "default", cs);
            total += std::strlen(text);
            if (msgId < INT32_MAX) total += std::strlen(lqs_catgets(cat, probe, msgId + 1, "default", cs));
          }
        }
      }
    }
    (void)total;
    lqs_catclose_fully(cat);
  }
  close(fd);
  return 0;
}
