// Times lqs_snprintf against glibc snprintf on the same positional format with five arguments.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "lqs/lqs_printf.h"

namespace {

// The numbered arguments make both functions take the positional path. %1$03d pads with zeros to
// three digits, so 7 gives XEBOL007E.
const char kFormat[] = "XEBOL%1$03dE %2$s: file %3$s, line %4$d, code %5$x\n";

template <typename F>
double seconds(long calls, F f) {
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i) f(i);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv) {
  long calls = argc > 1 ? std::atol(argv[1]) : 1000000;
  char buf[256];
  unsigned sink = 0;
  auto mine = [&](long i) {
    // The mask keeps the first number within 0 to 511, at most three digits. The multiplication
    // spreads the last argument over the 32-bit range, so the hexadecimal digits vary from call to
    // call.
    sink += lqs_snprintf(nullptr, nullptr, buf, sizeof buf, kFormat, static_cast<int>(i & 511),
                         "The component cannot start", "/var/opt/agent/data/cache.properties",
                         static_cast<int>(i), static_cast<unsigned>(i * 2654435761u));
  };
  auto theirs = [&](long i) {
    sink += std::snprintf(buf, sizeof buf, kFormat, static_cast<int>(i & 511), "The component cannot start",
                          "/var/opt/agent/data/cache.properties", static_cast<int>(i),
                          static_cast<unsigned>(i * 2654435761u));
  };
  // Each side runs once before the clock starts, so first-call costs such as symbol binding stay
  // out of both times.
  mine(0);
  theirs(0);
  double a = seconds(calls, mine);
  double b = seconds(calls, theirs);
  std::printf("lqs_snprintf: %ld calls %.3f s; glibc snprintf %.3f s; ratio %.2f (target <= 1.20)\n", calls, a, b,
              a / b);
  // The sink adds up the returned lengths, and testing it here keeps the calls from being dropped
  // as unused.
  return sink == 0 ? 1 : 0;
}
