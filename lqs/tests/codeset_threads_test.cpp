// Code-set state shared by threads: the lazy start, the substitution counter and handles that
// share one table.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lqs/lqs_codeset.h"
#include "lqs/tests/codeset_test_support.h"

using namespace lqs_test;

namespace {

constexpr int kThreads = 8;

TEST(CodesetThreads, LazyStartHappensOnceAndCompletely) {
  install_test_tables();
  setenv("LQS_CODESET", "TDBCS", 1);
  std::atomic<bool> go{false};
  std::vector<lqs_cs_t> seen(kThreads);
  std::vector<std::string> out(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) {
      }
      char buf[8];
      const int n = lqs_to_utf8(nullptr, "\x81\x40", 2, buf, sizeof buf);
      out[i].assign(buf, n);
      seen[i] = lqs_get_def_cs();
    });
  }
  go = true;
  for (auto &t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(out[i], "\u3000");  // nobody converted with a half-started library
  }
  EXPECT_STREQ(seen[0]->name, "TDBCS");
  lqs_uninit();
}

// The built-in handles are shared by every thread of a process: whole-string calls on them
// from many threads at once count every substitution and disturb nothing.
TEST(CodesetThreads, SharedHandlesFromManyThreads) {
  lqs_cs_t h = lqs_cs_new("utf-8");
  const std::string bad(1000, '\xFF');
  const std::vector<lqs_ucs2_t> wide(1000, 0x20AC);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      std::string out(bad.size(), '\0');
      std::vector<lqs_ucs2_t> units(bad.size());
      for (int k = 0; k < 5; ++k) {
        lqs_from_utf8(h, bad.data(), static_cast<int>(bad.size()), &out[0],
                      static_cast<int>(out.size()));
        EXPECT_EQ(lqs_to_ucs2(os_cs, bad.data(), static_cast<int>(bad.size()), units.data(),
                              static_cast<int>(units.size())),
                  1000);
        lqs_from_ucs2(os_cs, wide.data(), static_cast<int>(wide.size()), &out[0],
                      static_cast<int>(out.size()));
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(lqs_cs_take_subs(h), kThreads * 5 * 1000 % 65536);
  EXPECT_EQ(lqs_cs_take_subs(os_cs), kThreads * 5 * 1000 % 65536);
}

TEST(CodesetThreads, DuplicatesFreedConcurrently) {
  install_test_tables();
  lqs_cs_t h = lqs_cs_new("TSBCS");
  ASSERT_NE(h, nullptr);
  std::vector<lqs_cs_t> dups;
  for (int i = 0; i < kThreads; ++i) dups.push_back(lqs_dup_handle(h));
  lqs_cs_free(h);
  std::vector<std::thread> threads;
  for (lqs_cs_t d : dups) {
    threads.emplace_back([d] {
      char buf[8];
      EXPECT_EQ(lqs_to_utf8(d, "\x80", 1, buf, sizeof buf), 3);
      lqs_cs_free(d);
    });
  }
  for (auto &t : threads) t.join();
}

}  // namespace
