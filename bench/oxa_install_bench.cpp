// The scanner-package installer against its peers in one run, on packages that a script writes
// with fixed seeds: the archive reader walking every member against unzip -p and libzip, and the
// whole installation (fresh and over an existing one) against unzip -q -o followed by chmod -R.
// Each figure is the median of the runs: wall time, user+sys time, peak resident memory.
//
//   oxa_install_bench [--scale S] [--reps N] [--dir D]
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// Each command runs as a child process through run, which returns its wall time, CPU time and peak
// memory as a Cost. measure repeats a command after an untimed preparation and reduces the samples
// to medians, which row and ratio print. main has a Python script write the packages, then for
// each one times the archive walk, the install into an empty tree and the install over an existing
// one, ours beside the peers. The installs share one work directory, so their preparations reset
// it before every sample.
extern char **environ;

namespace {

namespace fs = std::filesystem;

// Times are in seconds. Adding two costs sums the times but keeps the larger peak, because the
// commands run one after the other: 1.0 s at 4000 KB plus 0.5 s at 2000 KB gives 1.5 s at 4000 KB.
struct Cost {
  double wall = 0, cpu = 0;
  long rssKb = 0;
  Cost &operator+=(const Cost &other) {
    wall += other.wall;
    cpu += other.cpu;
    rssKb = std::max(rssKb, other.rssKb);
    return *this;
  }
};

// The monotonic clock is not set back or forward when the system time is changed, so differences
// stay valid.
double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs the words with output on the null device; its cost, or exits the benchmark on failure.
// warnings: exit status 1 is a warning (unzip's for the stripped leading "/" of the names).
Cost run(const std::vector<std::string> &words, bool warnings = false) {
  std::vector<char *> argv;
  // The pointers borrow the strings in words, which outlive the spawn; the cast is needed because
  // the spawn call takes non-const pointers.
  for (const std::string &word : words) argv.push_back(const_cast<char *>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (warnings) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  double start = now();
  pid_t pid;
  // A name without a slash, such as unzip, is looked up in PATH. The child gets environ, so
  // variables set with setenv reach it.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    fprintf(stderr, "cannot start %s\n", argv[0]);
    exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child; RUSAGE_CHILDREN would mix in the children that ran
  // before it.
  wait4(pid, &status, 0, &usage);
  Cost cost;
  cost.wall = now() - start;
  // Whole seconds and microseconds are summed apart: 1 s 700000 us user and 0 s 600000 us system
  // give 1 + 1.3 = 2.3 s.
  cost.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  cost.rssKb = usage.ru_maxrss;
  // A child killed by a signal fails here too; its exit status is only meaningful once WIFEXITED
  // holds.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > (warnings ? 1 : 0)) {
    std::string command;
    for (const std::string &word : words) command += word + " ";
    fprintf(stderr, "failed: %s\n", command.c_str());
    exit(1);
  }
  return cost;
}

// Each field is sorted and picked on its own, so the result may combine values of different runs.
// An even count takes the upper middle: four samples give index 2, the third smallest. The vector
// must not be empty.
Cost median(std::vector<Cost> costs) {
  auto middle = [&](auto key) {
    std::sort(costs.begin(), costs.end(),
              [&](const Cost &a, const Cost &b) { return key(a) < key(b); });
    return key(costs[costs.size() / 2]);
  };
  Cost m;
  m.wall = middle([](const Cost &c) { return c.wall; });
  m.cpu = middle([](const Cost &c) { return c.cpu; });
  m.rssKb = static_cast<long>(middle([](const Cost &c) { return static_cast<double>(c.rssKb); }));
  return m;
}

// The median cost of reps runs of measured, each after prepare (which is not measured).
template <typename Prepare, typename Measured>
Cost measure(int reps, Prepare prepare, Measured measured) {
  std::vector<Cost> costs;
  for (int i = 0; i < reps; ++i) {
    prepare();
    // Writes out the dirty pages left by the preparation or the previous run, so that their
    // writeback does not burden the measured command.
    sync();
    costs.push_back(measured());
  }
  return median(costs);
}

void row(const char *what, const Cost &c) {
  printf("  %-34s %8.3f s wall %8.3f s user+sys %8.1f MB peak\n", what, c.wall, c.cpu,
         static_cast<double>(c.rssKb) / 1024.0);
}

void ratio(const char *what, double value, const char *target) {
  printf("  ratio %-44s %6.2f   (target %s)\n", what, value, target);
}

}  // namespace

int main(int argc, char **argv) {
  double scale = 1.0;
  int reps = 3;
  fs::path dir = fs::current_path();
  // Options are read in pairs; a last option without a value is ignored, and so is an unknown
  // pair.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--scale") scale = atof(argv[i + 1]);
    // At least one run is needed, since median indexes into the samples.
    if (option == "--reps") reps = std::max(1, atoi(argv[i + 1]));
    if (option == "--dir") dir = argv[i + 1];
  }
  fs::path packages = dir / "packages", work = dir / "work";
  fs::create_directories(packages);
  run({"python3", OXA_BENCH_SCRIPT, "--out", packages.string(), "--scale", std::to_string(scale)});
  const fs::path root = work / "root", home = work / "home", peer = work / "peer";
  setenv("QOR_SYSROOT", root.c_str(), 1);
  // Removes home and peer along with root but recreates only root, so a fresh run starts without
  // either target directory.
  auto clean = [&] {
    fs::remove_all(work);
    fs::create_directories(root);
  };
  auto install = [&](const fs::path &package) {
    return run({ZOXAINST, "i", "BENCH", "-s", package.string(), "-d", home.string()});
  };
  auto unzipAndChmod = [&](const fs::path &package) {
    Cost cost = run({"unzip", "-q", "-o", package.string(), "-d", peer.string()}, true);
    // The capital X gives execute permission only to directories and to files that already have an
    // execute bit.
    cost += run({"chmod", "-R", "u=rwX,go=rX", peer.string()});
    return cost;
  };
  printf("scanner-package installer benchmark: scale %g, median of %d\n", scale, reps);
  long smallMemberRss = 0, largeMemberRss = 0;
  for (const char *name : {"files400", "files5000", "large"}) {
    fs::path package = packages / (std::string(name) + ".qbk");
    printf("\n%s (%.1f MB)\n", name, static_cast<double>(fs::file_size(package)) / (1 << 20));
    // The walks only read the package, so there is nothing to reset between their runs.
    auto none = [] {};
    Cost ours = measure(reps, none, [&] { return run({OXA_ZIP_WALK, package.string()}); });
    Cost unzip = measure(reps, none, [&] { return run({"unzip", "-p", package.string()}, true); });
    row("reader walk (ours)", ours);
    row("unzip -p", unzip);
#ifdef LIBZIP_WALK
    Cost libzip = measure(reps, none, [&] { return run({LIBZIP_WALK, package.string()}); });
    row("libzip", libzip);
#endif
    Cost fresh = measure(reps, clean, [&] { return install(package); });
    // The preparation installs once untimed, so the measured install always meets a complete
    // earlier one.
    Cost again = measure(
        reps,
        [&] {
          clean();
          install(package);
        },
        [&] { return install(package); });
    Cost peerFresh = measure(reps, clean, [&] { return unzipAndChmod(package); });
    Cost peerAgain = measure(
        reps,
        [&] {
          clean();
          unzipAndChmod(package);
        },
        [&] { return unzipAndChmod(package); });
    row("zoxainst i, fresh", fresh);
    row("zoxainst i, over an installation", again);
    row("unzip -q -o + chmod -R, fresh", peerFresh);
    row("unzip -q -o + chmod -R, over it", peerAgain);
    ratio("reader / unzip -p (wall)", ours.wall / unzip.wall, "<= 1.00");
#ifdef LIBZIP_WALK
    ratio("reader / libzip (wall)", ours.wall / libzip.wall, "none, for comparison");
#endif
    ratio("fresh install / unzip + chmod (wall)", fresh.wall / peerFresh.wall, "<= 1.50");
    ratio("install over one / unzip + chmod (wall)", again.wall / peerAgain.wall,
          "none, for comparison");
    if (std::string(name) == "files5000") smallMemberRss = ours.rssKb;
    if (std::string(name) == "large") largeMemberRss = ours.rssKb;
  }
  printf("\n");
  // The divisor is at least 1, which avoids a division by zero if no size was recorded.
  ratio("reader peak memory, 100 MB members / 2 KB members",
        static_cast<double>(largeMemberRss) / static_cast<double>(std::max(1L, smallMemberRss)),
        "flat, <= 1.20");
  fs::remove_all(work);
  return 0;
}
