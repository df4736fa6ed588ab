// Times open + get + close of one catalogue message by name through NLSPATH (the logging
// library's pattern) with lqs against the C library's catopen / catgets / catclose, on the agent's
// default texts compiled by mkcatalog and by gencat.
#include <nl_types.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "agent/common/utility/qoragt.h"
#include "lqs/lqs_catalog.h"
#include "tools/catalog/catalog_source.h"
#include "tools/catalog/catalog_writer.h"

namespace {

// The callable receives the call's index. It is passed by value, but the lambdas below capture by
// reference, so their additions still reach the sink in main.
template <typename F>
double seconds(long calls, F f) {
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i) f(i);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv) {
  const long calls = argc > 1 ? std::atol(argv[1]) : 1000000;
  std::error_code ec;
  // mkdtemp replaces the six X characters in place, so the string then holds the real directory
  // name.
  std::string dir = (std::filesystem::temp_directory_path(ec) / "lqs_catalog_bench_XXXXXX").string();
  if (mkdtemp(&dir[0]) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  // The same texts are built twice, as source for gencat and as a map for catalogImage. Both use
  // the same set and message numbers, so one lookup finds the same text in either catalogue.
  std::string source = "$set " + std::to_string(QORAGT_SET) + "\n";
  qor::catalog::Sets sets;
  // Starts at 1 because message numbers in a catalogue source begin there; entry 0 of the table is
  // left out.
  for (int n = 1; n < QORAGT_TABLE_SIZE; ++n) {
    source += qor::catalog::sourceLine(n, qoragt[n]) + "\n";
    sets[QORAGT_SET][n] = qoragt[n];
  }
  std::string image, error;
  std::filesystem::create_directories(dir + "/mine", ec);
  std::filesystem::create_directories(dir + "/theirs", ec);
  bool ok = qor::catalog::catalogImage(sets, image, error) &&
            qor::catalog::writeFileAtomically(dir + "/mine/qoragt.cat", image, error) &&
            qor::catalog::writeFileAtomically(dir + "/qoragt.msg", source, error);
  std::string gencat = "gencat " + dir + "/theirs/qoragt.cat " + dir + "/qoragt.msg";
  // gencat reads the message file written just above, so it runs only when all the writes
  // succeeded.
  if (!ok || std::system(gencat.c_str()) != 0) {
    std::fprintf(stderr, "cannot write the catalogues: %s\n", error.c_str());
    std::filesystem::remove_all(dir, ec);
    return 2;
  }

  size_t sink = 0;
  setenv("LANG", "C", 1);
  // %N stands for the name given to the open call, so "qoragt" leads to mine/qoragt.cat.
  setenv("NLSPATH", (dir + "/mine/%N.cat").c_str(), 1);
  auto mine = [&](long i) {
    lqs_catd cat = lqs_catopen("qoragt", 0, nullptr);
    // The index walks through messages 1 to 119 and starts over: i = 118 asks for 119, i = 119 for
    // 1 again. The empty default adds nothing to the sink.
    sink += std::strlen(lqs_catgets(cat, QORAGT_SET, 1 + static_cast<int>(i % 119), "", utf8_cs));
    lqs_catclose(cat);
  };
  // One call outside the timing takes the first-use costs. It must follow the setting of NLSPATH,
  // as the lookup depends on it.
  mine(0);
  double a = seconds(calls, mine);
  // Both sides search through the same variable, so it may change only after the timing of the
  // first has ended.
  setenv("NLSPATH", (dir + "/theirs/%N.cat").c_str(), 1);
  auto theirs = [&](long i) {
    nl_catd cat = catopen("qoragt", 0);
    sink += std::strlen(catgets(cat, QORAGT_SET, 1 + static_cast<int>(i % 119), ""));
    // A failed catopen returns -1, for which catgets hands back the default text; such a value
    // must not be closed.
    if (cat != reinterpret_cast<nl_catd>(-1)) catclose(cat);
  };
  theirs(0);
  double b = seconds(calls, theirs);
  std::printf("lqs catopen+catgets+catclose: %ld calls %.3f s; glibc %.3f s; ratio %.3f (target <= 1.00)\n", calls,
              a, b, a / b);
  std::filesystem::remove_all(dir, ec);
  // Using the sum keeps the lookups from being optimised away. It is zero only if no lookup gave
  // any text, and the exit status then reports failure.
  return sink == 0 ? 1 : 0;
}
