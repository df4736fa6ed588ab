// Library start and end, the default and OS-locale handles, duplicated handles and the two
// environment settings of the library.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "lqs/lqs_codeset.h"
#include "lqs/tests/codeset_test_support.h"

using namespace lqs_test;

namespace {

class State : public ::testing::Test {
 protected:
  void SetUp() override {
    install_test_tables();
    setenv("LC_ALL", "C", 1);  // OS code set "ANSIX341968", for which no table exists here
    unsetenv("LQS_CODESET");
  }
};

TEST_F(State, BeforeStartTheDefaultIsPassThrough) {
  EXPECT_EQ(lqs_initialized.load(), 0);
  EXPECT_EQ(def_cs.load(), os_cs);
  EXPECT_STREQ(os_cs->name, "OS");
  EXPECT_EQ(os_cs->kind, LQS_CS_PASS);
  EXPECT_STREQ(lqs_version, "LQS Version 2.3");
}

TEST_F(State, LazyStartFromLqsCodeset) {
  setenv("LQS_CODESET", "tsbcs", 1);
  EXPECT_STREQ(lqs_get_cs_name(nullptr), "TSBCS");  // starts the library
  EXPECT_EQ(lqs_initialized.load(), 1);
  // A NULL handle converts with the default.
  char out[8];
  EXPECT_EQ(lqs_to_utf8(nullptr, "\x80", -1, out, sizeof out), 4);
  EXPECT_STREQ(out, "\u20AC");
}

TEST_F(State, StartFallbacks) {
  struct Case {
    const char *codeset;       // LQS_CODESET, or NULL
    const char *tables;        // which fallback tables exist: "D" DEFAULT, "O" OSDEFAULT
    const char *def, *os_loc;  // names of the resulting handles
  } cases[] = {
      {nullptr, "", "OS", "OS"},
      {nullptr, "DO", "DEF", "OSDEF"},
      {"TDBCS", "DO", "TDBCS", "OSDEF"},
      {"nosuch", "D", "DEF", "OS"},
      {"nosuch", "", "OS", "OS"},
      {"../codeset/TDBCS", "D", "DEF", "OS"},  // an outside name is never a path
      {"utf-8", "", "UTF8", "OS"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.codeset ? c.codeset : "(unset)");
    if (c.codeset) {
      setenv("LQS_CODESET", c.codeset, 1);
    } else {
      unsetenv("LQS_CODESET");
    }
    unlink((table_dir() + "/DEFAULT").c_str());
    unlink((table_dir() + "/OSDEFAULT").c_str());
    if (strchr(c.tables, 'D')) put_file("DEFAULT", sbcs_table(1, "DEF", {}));
    if (strchr(c.tables, 'O')) put_file("OSDEFAULT", sbcs_table(1, "OSDEF", {}));
    EXPECT_EQ(lqs_init(), 0);
    EXPECT_STREQ(lqs_get_def_cs()->name, c.def);
    EXPECT_STREQ(lqs_get_os_loc_cs()->name, c.os_loc);
    EXPECT_EQ(lqs_uninit(), 0);
    EXPECT_EQ(def_cs.load(), os_cs);
    EXPECT_EQ(os_loc_cs.load(), os_cs);
  }
}

TEST_F(State, OsCodesetTableGivesTwoIndependentHandles) {
  put_file("ANSIX341968", sbcs_table(1, "ASCII", {}));
  lqs_init();
  lqs_cs_t def = lqs_get_def_cs(), os = lqs_get_os_loc_cs();
  EXPECT_STREQ(def->name, "ASCII");
  EXPECT_STREQ(os->name, "ASCII");
  EXPECT_NE(def, os);
  EXPECT_EQ(lqs_init(), 0);  // a second call changes nothing
  EXPECT_EQ(lqs_get_def_cs(), def);
  lqs_uninit();
}

// The logging library's failure path may end the library while the agent still uses the
// default handle it made: that handle stays the caller's (no use after free, no double free).
TEST_F(State, UninitFreesOnlyTheLibrarysOwnHandles) {
  put_file("DEFAULT", sbcs_table(1, "DEF", {}));
  lqs_init();
  lqs_cs_t mine = must_open("TSBCS");
  lqs_set_def_cs(mine);
  lqs_uninit();
  EXPECT_EQ(def_cs.load(), os_cs);
  char out[8];
  EXPECT_EQ(lqs_to_utf8(mine, "\x80", -1, out, sizeof out), 4);  // still alive
  lqs_cs_free(mine);                                               // and freed once, by its owner

  // The agent's order: free its default first, then end the library.
  lqs_init();
  mine = must_open("TSBCS");
  lqs_set_def_cs(mine);
  lqs_cs_free(mine);
  EXPECT_EQ(lqs_get_def_cs(), os_cs);
  lqs_uninit();

  // A caller may free the library's own default; the library then does not free it again.
  lqs_init();
  lqs_cs_free(lqs_get_def_cs());
  EXPECT_STREQ(lqs_get_cs_name(nullptr), "OS");
  lqs_uninit();
  EXPECT_EQ(lqs_uninit(), 0);  // not started: nothing to do
}

TEST_F(State, FreeingTheDefaultFallsBackToOs) {
  lqs_cs_t h = must_open("TDBCS");
  lqs_set_def_cs(h);
  EXPECT_EQ(lqs_get_def_cs(), h);
  lqs_cs_free(h);
  EXPECT_EQ(lqs_get_def_cs(), os_cs);
  EXPECT_STREQ(lqs_get_cs_name(nullptr), "OS");
  lqs_set_def_cs(nullptr);
  EXPECT_EQ(lqs_get_def_cs(), os_cs);
  EXPECT_EQ(lqs_cs_free(nullptr), 0);
  EXPECT_EQ(lqs_cs_free(os_cs), 0);
  EXPECT_EQ(lqs_cs_free(utf8_cs), 0);
  EXPECT_STREQ(os_cs->name, "OS");
}

TEST_F(State, DuplicatesShareTheTable) {
  lqs_cs_t h = must_open("TEBDB");
  h->from_state = 1;
  h->subs.store(7);
  lqs_cs_t d = lqs_dup_handle(h);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->table, h->table);
  EXPECT_EQ(d->table_size, h->table_size);
  EXPECT_EQ(d->kind, h->kind);
  EXPECT_STREQ(d->name, h->name);
  EXPECT_EQ(d->shared, 1);
  EXPECT_EQ(d->subs.load(), 0);
  EXPECT_EQ(d->from_state, 0);
  EXPECT_EQ(d->to_state, 0);
  int size = 0;
  EXPECT_EQ(lqs_cs_table(d, &size), h->table);
  EXPECT_EQ(size, h->table_size);

  // Freeing the original first leaves the duplicate working.
  lqs_cs_free(h);
  Units16 r = to_ucs2(d, "\x0E\x44\x81\x0F");
  EXPECT_EQ(r.out, (u16{0x3042}));
  lqs_cs_t dd = lqs_dup_handle(d);
  lqs_cs_free(d);
  EXPECT_EQ(to_ucs2(dd, "\x0E\x44\x81\x0F").out, (u16{0x3042}));
  lqs_cs_free(dd);

  // A duplicate of a built-in is a handle of its own.
  lqs_cs_t u = lqs_dup_handle(utf8_cs);
  EXPECT_NE(u, utf8_cs);
  EXPECT_EQ(u->kind, LQS_CS_UTF8);
  EXPECT_EQ(lqs_cs_table(u, &size), nullptr);
  EXPECT_EQ(size, 0);
  lqs_cs_free(u);
}

TEST_F(State, SubstitutionCountIsTakenAndCleared) {
  lqs_cs_t h = must_open("TSBCS");
  char out[8];
  lqs_from_utf8(h, "\u4E00\u4E01a", -1, out, sizeof out);
  EXPECT_EQ(lqs_cs_take_subs(h), 2);
  EXPECT_EQ(lqs_cs_take_subs(h), 0);
  lqs_cs_free(h);
}

TEST_F(State, EnvironmentSettings) {
  unsetenv("NLSPATH");
  EXPECT_STREQ(lqs_get_nlspath(), "");
  EXPECT_EQ(lqs_prepend_nlspath("/a/%N"), 0);
  EXPECT_STREQ(getenv("NLSPATH"), "/a/%N:");  // an empty current value leaves a ':'
  EXPECT_EQ(lqs_set_nlspath("/base/nls/%L/%N.cat"), 0);
  EXPECT_STREQ(lqs_get_nlspath(), "/base/nls/%L/%N.cat");
  EXPECT_EQ(lqs_prepend_nlspath("/first/%N"), 0);
  EXPECT_STREQ(lqs_get_nlspath(), "/first/%N:/base/nls/%L/%N.cat");

  EXPECT_EQ(lqs_set_dir("/base/codeset"), 0);
  EXPECT_STREQ(lqs_get_dir(), "/base/codeset");
  EXPECT_STREQ(getenv("LQSDIR"), "/base/codeset");
  unsetenv("LQSDIR");
  EXPECT_STREQ(lqs_get_dir(), "");

  lqs_init();
  lqs_uninit();
  EXPECT_STREQ(getenv("NLSPATH"), "/first/%N:/base/nls/%L/%N.cat");  // stays after the end
}

}  // namespace
