// Loads arbitrary bytes as both cache files; whatever loads must come back unchanged through a
// rewrite and a second load.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "agent/cache/prop_cache.h"
#include "agent/common/utility/agent_globals.h"
#include "testing/fuzz_scratch.h"

namespace {

std::string g_dir;

// cacheDir has to be set before createCache, which opens or creates the files there. The result
// exists only to initialize a static variable.
bool setUp() {
  g_dir = qor::test::fuzzScratchDir();
  snprintf(cacheDir, sizeof cacheDir, "%s", g_dir.c_str());
  if (createCache() != 0) abort();
  atexit([] { deleteCache(); });
  return true;
}

void writeBytes(const char *name, const uint8_t *data, size_t size) {
  FILE *file = fopen((g_dir + "/" + name).c_str(), "wb");
  if (file == nullptr) abort();
  if (size > 0 && fwrite(data, 1, size, file) != size) abort();
  fclose(file);
}

struct Values {
  std::vector<zyl_int64> numbers;
  std::vector<std::string> texts;
  bool operator==(const Values &o) const { return numbers == o.numbers && texts == o.texts; }
};

// The ids are read in a fixed order, so two snapshots can be compared position by position.
Values agentValues() {
  Values v;
  for (int id = 101; id <= 146; ++id) {
    zyl_int64 n = 0;
    getAgentCacheIntValue(id, &n);
    v.numbers.push_back(n);
  }
  for (int id = 147; id <= 149; ++id) {
    char buffer[64];
    getAgentCacheCharValue(id, buffer, sizeof buffer);
    v.texts.push_back(buffer);
  }
  return v;
}

Values cmdsValues() {
  Values v;
  for (int id = 201; id <= 206; ++id) {
    zyl_int64 n = 0;
    getCmdsCacheGeneralIntValue(id, &n);
    v.numbers.push_back(n);
  }
  for (int c = 207; c <= 218; ++c)
    for (int f = 1; f <= 10; ++f) {
      zyl_int64 n = 0;
      getCmdsCacheCommandIntValue(c, f, &n);
      v.numbers.push_back(n);
    }
  return v;
}

// A refused load is a normal outcome and ends the check. Once a load succeeds, a failed rewrite, a
// failed second load or a changed value aborts, which the fuzzer reports as a crash.
void roundTrip(int (*load)(void), int (*flush)(void), Values (*values)(void)) {
  if (load() != 0) return;
  Values loaded = values();
  if (flush() != 0) abort();
  if (load() != 0) abort();
  if (!(values() == loaded)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Runs setUp once per process, before the first write needs g_dir.
  static bool ready = setUp();
  (void)ready;
  // Both files get the same bytes, but one needs exactly 49 entries and the other 126, so an input
  // can load as one of them at most.
  writeBytes("agent.properties", data, size);
  writeBytes("cmds.properties", data, size);
  roundTrip(readAllFromAgentCache, writeAllToAgentCache, agentValues);
  roundTrip(readAllFromCmdsCache, writeAllToCmdsCache, cmdsValues);
  return 0;
}
