// Times saves of the command cache (whole-file rewrite through a synced temporary file) against
// the same bytes written by a plain write, fsync and rename loop.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "agent/cache/prop_cache.h"
#include "agent/common/utility/agent_globals.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A file that cannot be opened yields an empty string rather than an error.
std::string readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One save the plain way: the same steps without the cache's checks and bookkeeping.
void plainSave(const std::string &path, const std::string &temporary, const std::string &text) {
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The checks run left to right and stop at the first failure; a short write counts as one too.
  // The fsync comes before the rename, so the final name never refers to data that has not been
  // synced.
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      fsync(fd) != 0 || close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    perror("plain save");
    exit(1);
  }
}

}  // namespace

int main(int argc, char **argv) {
  long saves = 10000;
  // A --saves at the very end, with no value after it, is ignored. Text that is not a number
  // parses as 0 and is raised to 1 below.
  for (int i = 1; i + 1 < argc; ++i)
    if (strcmp(argv[i], "--saves") == 0) saves = strtol(argv[i + 1], nullptr, 10);
  if (saves < 1) saves = 1;
  char dir[] = "cache_bench.XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  // Both the cache and the plain files must live in the scratch directory, so the cache's
  // directory is set before the cache is initialised.
  snprintf(cacheDir, sizeof cacheDir, "%s", dir);
  if (initCmdsCache() != 0) return 1;
  const std::string path = std::string(dir) + "/cmds.properties";
  const std::string plainPath = std::string(dir) + "/plain.properties";
  const std::string plainTemp = plainPath + ".tmp";

  // Alternating blocks, so that both loops meet the same disk conditions.
  const long block = saves < 500 ? saves : 500;
  double cacheSeconds = 0, plainSeconds = 0;
  for (long done = 0; done < saves; done += block) {
    // The last block may be short: 1200 saves run as 500, 500 and 200.
    long n = block < saves - done ? block : saves - done;
    Clock::time_point start = Clock::now();
    for (long i = 0; i < n; ++i) {
      // The value goes up by one with each save, across blocks as well, so no two saves of a run
      // store the same number.
      setCmdsCacheGeneralIntValue(COMMAND_QUEUE_STAT_UPDATE_ID, 1700000000 + done + i);
      if (writeAllToCmdsCache() != 0) return 1;
    }
    cacheSeconds += secondsSince(start);
    // Read between the two timed stretches, so that its cost counts for neither loop. The plain
    // loop then writes the bytes the cache has just left on disk.
    std::string text = readAll(path);
    start = Clock::now();
    for (long i = 0; i < n; ++i) plainSave(plainPath, plainTemp, text);
    plainSeconds += secondsSince(start);
  }
  // Only the sizes are compared, and this has to happen before the files are unlinked below. On a
  // mismatch the program exits with 1 and prints no figures.
  bool same = readAll(path).size() == readAll(plainPath).size();
  closeCmdsCache();
  unlink(path.c_str());
  unlink(plainPath.c_str());
  // rmdir removes only an empty directory, hence the two unlinks first.
  rmdir(dir);
  if (!same) return 1;
  printf("cmds.properties saves: %ld\n", saves);
  printf("cache save:  %.3f s (%.1f us each)\n", cacheSeconds, cacheSeconds * 1e6 / saves);
  printf("plain save:  %.3f s (%.1f us each)\n", plainSeconds, plainSeconds * 1e6 / saves);
  printf("ratio cache/plain: %.2f (target within 1.5)\n", cacheSeconds / plainSeconds);
  return 0;
}
