// Code-set state shared by threads: the lazy start, the substitution counter and handles that
// share one table.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lqs/lqs_codeset.h"
#include "lqs/lqs_limits.h"
#include "lqs/lqs_locale.h"
#include "lqs/lqs_wstring.h"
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

// What the multibyte walkers, comparisons and one-character conversions give for one text; the
// same from every thread when the shared handle they step with is left undisturbed.
struct MbResults {
  std::vector<std::ptrdiff_t> offsets;
  std::vector<int> values;
  bool operator==(const MbResults &o) const { return offsets == o.offsets && values == o.values; }
};

MbResults walkText(lqs_cs_t cs, const std::string &text) {
  MbResults r;
  const char *s = text.c_str();
  auto at = [&](const char *p) { r.offsets.push_back(p != nullptr ? p - s : -1); };
  at(lqs_strchr(cs, s, 'x'));
  at(lqs_strrchr(cs, s, 'x'));
  at(lqs_strstr(cs, s, "\xE4\xB8\xAD"));
  at(lqs_strpbrk(cs, s, "\xCE\xA9,"));
  r.offsets.push_back(static_cast<std::ptrdiff_t>(lqs_strcspn(cs, s, "x")));
  std::string copy = text;
  char *save = nullptr;
  for (char *t = lqs_strtok(cs, &copy[0], " ", &save); t != nullptr;
       t = lqs_strtok(cs, nullptr, " ", &save))
    r.offsets.push_back(t - copy.c_str());
  lqs_strupper(cs, nullptr, &copy[0]);
  r.values.push_back(lqs_stricmp(cs, nullptr, s, "GR\xC3\x9C\xC3\x9F""E"));
  r.values.push_back(lqs_strnicmp(cs, nullptr, s, "GR\xC3\x9CSS", 4));
  r.values.push_back(lqs_stricmp(cs, nullptr, s, text.c_str()));
  for (const char *p = s; *p != '\0';) {
    lqs_ucs2_t wc = 0;
    int len = lqs_mbtowc(cs, &wc, p, LQS_MB_MAX);
    r.values.push_back(wc);
    if (len <= 0) break;
    p += len;
  }
  std::vector<lqs_ucs2_t> units(text.size() + 1);
  r.values.push_back(lqs_mbstowcs(cs, units.data(), s, units.size()));
  std::string back(text.size() + 1, '\0');
  r.values.push_back(lqs_wcstombs(cs, &back[0], units.data(), back.size()));
  return r;
}

// The default and built-in UTF-8 handles serve every thread: walking and comparing multibyte
// text on them from many threads at once gives each the results of a walk alone.
TEST(CodesetThreads, MultibyteWalkersOnSharedHandles) {
  const std::string text = "gr\xC3\xBC\xC3\x9F""e x \xCE\xA9\xCE\xBC, \xE4\xB8\xAD\xE6\x96\x87 x\xF0\x9F\x98\x80 y";
  for (lqs_cs_t cs : {static_cast<lqs_cs_t>(nullptr), utf8_cs, lqs_cs_new("utf-8")}) {
    SCOPED_TRACE(cs == nullptr ? "default" : lqs_cs_resolve(cs)->name);
    const MbResults expected = walkText(cs, text);
    ASSERT_EQ(expected.offsets[0], 8);
    std::vector<MbResults> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        for (int k = 0; k < 20; ++k) seen[i] = walkText(cs, text);
      });
    for (auto &t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(seen[i] == expected) << "thread " << i;
  }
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
