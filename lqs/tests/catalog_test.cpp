// Tests of the message catalogues: reading built files, corrupt files, the probe searches, the
// cache with its open counts and eviction, and the NLSPATH search.
#include "lqs/lqs_catalog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>

#include "lqs/lqs_cat_internal.h"
#include "lqs/lqs_limits.h"
#include "lqs/tests/catalog_builder.h"
#include "lqs/tests/string_test_support.h"
#include "testing/test_root.h"

namespace {

using lqs::test::BuildSet;
using lqs::test::buildCatalog;
using lqs::test::CatalogImage;

// Two sets: 1 (messages 1, 2, 5) and 2 (messages 1, 70).
std::vector<BuildSet> sampleSets() {
  // The gaps in the message numbers leave missing ones to ask for. The texts of set 1 take 4, 4
  // and 8 bytes with their NULs, so they start at offsets 0, 4 and 8 in 16 bytes of data; several
  // corruption cases rely on these numbers.
  return {
      {1, {{1, "one"}, {2, "two"}, {5, "five \xc3\xa9"}}},
      {2, {{1, "agent one"}, {70, "XEBOL065E Not matching double quotes were found for key. %1$s.\n"}}},
  };
}

// Fixture for tests that open real files. The environment belongs to the whole process and is not
// restored after a test, so SetUp puts the variables that steer the catalogue search into a known
// state before each one.
class Catalog : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("NLSPATH");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "C", 1);
    lqs_init();
  }
  // Writes a catalogue image below the test root and returns its path.
  std::string write(const std::string &rel, const std::string &bytes) {
    std::string path = qor::test::root() + "/" + rel;
    qor::test::writeFile(path, bytes);
    return path;
  }
  std::string write(const std::string &rel, const std::vector<BuildSet> &sets) {
    return write(rel, buildCatalog(sets).bytes);
  }
};

TEST_F(Catalog, ReadsTextsAndDefaults) {
  lqs_catd cat = lqs_catopen(write("a.cat", sampleSets()).c_str(), 0, nullptr);
  ASSERT_NE(cat, nullptr);
  EXPECT_STREQ(lqs_catgets(cat, 1, 1, "d", utf8_cs), "one");
  EXPECT_STREQ(lqs_catgets(cat, 1, 5, "d", utf8_cs), "five \xc3\xa9");
  EXPECT_STREQ(lqs_catgets(cat, 2, 70, "d", utf8_cs),
               "XEBOL065E Not matching double quotes were found for key. %1$s.\n");
  EXPECT_STREQ(lqs_catgets(cat, 1, 3, "missing msg", utf8_cs), "missing msg");
  EXPECT_STREQ(lqs_catgets(cat, 3, 1, "missing set", utf8_cs), "missing set");
  EXPECT_STREQ(lqs_catgets(cat, 1, 0, "zero", utf8_cs), "zero");
  EXPECT_STREQ(lqs_catgets(cat, 1, -1, "neg", utf8_cs), "neg");
  EXPECT_STREQ(lqs_catgets(cat, -1, 1, "negset", utf8_cs), "negset");
  // The default is handed back as it is, so a NULL default gives NULL and the caller has to expect
  // that.
  EXPECT_EQ(lqs_catgets(cat, 1, 4, nullptr, utf8_cs), nullptr);
  EXPECT_STREQ(lqs_catgets(nullptr, 1, 1, "no cat", utf8_cs), "no cat");
  // The default code set gets the copy made at load; another code set the message's slot.
  EXPECT_STREQ(lqs_catgets(cat, 1, 2, "d", nullptr), "two");
  const char *viaOs = lqs_catgets(cat, 1, 2, "d", os_cs);
  EXPECT_STREQ(viaOs, "two");
  // This compares addresses, not texts: the converted text lies in other storage than the one
  // returned for UTF-8.
  EXPECT_NE(viaOs, lqs_catgets(cat, 1, 2, "d", utf8_cs));
  EXPECT_EQ(lqs_catclose(cat), 0);
}

TEST_F(Catalog, SetZeroAndInvalidRecordInChain) {
  std::vector<BuildSet> sets = {{0, {{1, "zero-one"}}}, {4, {{1, "skipped"}}, 1}, {7, {{3, "seven-three"}}}};
  lqs_catd cat = lqs_catopen(write("z.cat", sets).c_str(), 0, nullptr);
  ASSERT_NE(cat, nullptr);
  // Three records are chained, but the header counts two because set 4 is marked invalid. The
  // reader has to step over it and still reach set 7.
  EXPECT_EQ(cat->sets.size(), 2u);
  EXPECT_STREQ(lqs_catgets(cat, 0, 1, "d", utf8_cs), "zero-one");
  EXPECT_STREQ(lqs_catgets(cat, 7, 3, "d", utf8_cs), "seven-three");
  EXPECT_STREQ(lqs_catgets(cat, 4, 1, "d", utf8_cs), "d");
  lqs_catclose(cat);
}

// Texts in table-driven code sets: each message's slot holds the latest conversion, and the
// default-code-set copies keep the code set that was default when the set was loaded.
TEST_F(Catalog, ConvertsIntoCodeSets) {
  LQS_TEST_TABLE(latin1, "ISO88591");
  LQS_TEST_TABLE(ebcdic, "CP037");
  // The default code set is shared state, so it is saved here and put back before the remaining
  // checks.
  lqs_cs_t before = lqs_get_def_cs();
  lqs_set_def_cs(latin1);
  lqs_catd cat = lqs_catopen(write("a.cat", sampleSets()).c_str(), 0, nullptr);
  ASSERT_NE(cat, nullptr);
  const char *copy = lqs_catgets(cat, 1, 5, "d", nullptr);
  EXPECT_STREQ(copy, "five \xe9");
  lqs_set_def_cs(utf8_cs);
  // The same address and the single byte 0xe9 show that changing the default does not convert the
  // copy again; in UTF-8 the character would take the two bytes 0xc3 0xa9.
  EXPECT_EQ(lqs_catgets(cat, 1, 5, "d", nullptr), copy);
  EXPECT_STREQ(copy, "five \xe9");
  lqs_set_def_cs(before);

  const char *slot = lqs_catgets(cat, 1, 1, "d", ebcdic);
  EXPECT_STREQ(slot, "\x96\x95\x85");  // "one"
  // A pointer from an earlier conversion of the same message now shows the new text, so a caller
  // must use or copy it before asking for that message in another code set.
  EXPECT_EQ(lqs_catgets(cat, 1, 1, "d", latin1), slot);  // the same slot, overwritten
  EXPECT_STREQ(slot, "one");
  EXPECT_STREQ(lqs_catgets(cat, 1, 5, "d", ebcdic), "\x86\x89\xa5\x85\x40\x51");
  lqs_catclose(cat);
}

// Corruptions found when the file is opened: the open gives NULL.
TEST_F(Catalog, RefusesCorruptFiles) {
  // Patches address fields by their offset in the set record that buildCatalog writes: 0 set
  // number, 4 next record, 8 index, 12 texts, 16 size of the texts, 20 message count, 24 invalid
  // mark. The lambdas capture nothing, which lets them convert to plain function pointers.
  struct Case {
    const char *name;
    void (*patch)(CatalogImage &);
  } cases[] = {
      {"short header", [](CatalogImage &c) { c.bytes.resize(20); }},
      {"magic", [](CatalogImage &c) { c.bytes[0] = '#'; }},
      {"version", [](CatalogImage &c) { c.put32(8, 2); }},
      {"no sets", [](CatalogImage &c) { c.put32(c.setCountField, 0); }},
      {"huge set count", [](CatalogImage &c) { c.put32(c.setCountField, 0x7fffffff); }},
      {"more sets than chained", [](CatalogImage &c) { c.put32(c.setCountField, 3); }},
      {"first set beyond the file", [](CatalogImage &c) { c.put32(c.firstSetField, 1 << 30); }},
      {"negative first set", [](CatalogImage &c) { c.put32(c.firstSetField, -28); }},
      {"chain cycle", [](CatalogImage &c) {
         // The count goes up to 3 so that a reader still looks for a set behind the second record,
         // where the link leads back to the first. With a count of 2 it could stop before
         // following that link.
         c.put32(c.setCountField, 3);
         c.put32(c.setRecords[1] + 4, static_cast<int32_t>(c.setRecords[0]));
       }},
      {"self loop of skipped records", [](CatalogImage &c) {
         // Invalid records do not count towards the header's number of sets, so a walk limited by
         // that number alone would circle on this record forever.
         c.put32(c.setRecords[0] + 24, 1);
         c.put32(c.setRecords[0] + 4, static_cast<int32_t>(c.setRecords[0]));
       }},
      {"descending set numbers", [](CatalogImage &c) { c.put32(c.setRecords[1], 1); }},
      {"negative set number", [](CatalogImage &c) { c.put32(c.setRecords[0], -5); }},
      {"texts beyond the file", [](CatalogImage &c) { c.put32(c.setRecords[1] + 16, 1 << 20); }},
      {"index beyond the file", [](CatalogImage &c) { c.put32(c.setRecords[1] + 20, 1 << 24); }},
      {"negative message count", [](CatalogImage &c) { c.put32(c.setRecords[0] + 20, -1); }},
      {"truncated", [](CatalogImage &c) { c.bytes.resize(c.bytes.size() - 3); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new image for each case keeps the corruptions apart, so a refusal can come only from the
    // one patch.
    CatalogImage img = buildCatalog(sampleSets());
    c.patch(img);
    std::string path = write(std::string("bad-") + c.name + ".cat", img.bytes);
    lqs_catd cat = lqs_catopen(path.c_str(), 0, nullptr);
    EXPECT_EQ(cat, nullptr);
    // Should an open succeed against expectation, it is given back so that it does not stay held
    // in the cache for later tests.
    if (cat) lqs_catclose(cat);
  }
}

// Corruptions found when a set is loaded: that set reads as missing, the others still work.
TEST_F(Catalog, CorruptSetGivesDefaultTexts) {
  // An index entry takes 12 bytes: message number, text offset, invalid mark. Thus indexes[0] + 12
  // is the number of the second message and indexes[0] + 12 + 4 its text offset. Setting that
  // number to 9 gives the sequence 1, 9, 5.
  struct Case {
    const char *name;
    void (*patch)(CatalogImage &);
  } cases[] = {
      {"text offset beyond the data", [](CatalogImage &c) { c.put32(c.indexes[0] + 12 + 4, 1000); }},
      {"negative text offset", [](CatalogImage &c) { c.put32(c.indexes[0] + 4, -1); }},
      {"text without NUL", [](CatalogImage &c) {
         // The data size is read back from the record: 16 bytes here, so byte 15, the NUL of the
         // last text, is overwritten and that text no longer ends inside the data.
         c.bytes[c.datas[0] + static_cast<size_t>(c.get32(c.setRecords[0] + 16)) - 1] = 'X';
       }},
      {"data cut before the texts end", [](CatalogImage &c) { c.put32(c.setRecords[0] + 16, 3); }},
      {"texts shared beyond the data's size", [](CatalogImage &c) {
         // All three messages now point at the 8-byte text at offset 8. Each one lies within the
         // data, but together they come to 24 bytes, more than the 16 bytes the set holds.
         c.put32(c.indexes[0] + 4, 8);
         c.put32(c.indexes[0] + 12 + 4, 8);
       }},
      {"message numbers not ascending", [](CatalogImage &c) { c.put32(c.indexes[0] + 12, 9); }},
      {"message number 0", [](CatalogImage &c) { c.put32(c.indexes[0], 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CatalogImage img = buildCatalog(sampleSets());
    c.patch(img);
    lqs_catd cat = lqs_catopen(write(std::string("set-") + c.name + ".cat", img.bytes).c_str(), 0, nullptr);
    // The open has to succeed here, since these faults lie in the index and texts of one set and
    // not in the header or the chain.
    ASSERT_NE(cat, nullptr);
    EXPECT_STREQ(lqs_catgets(cat, 1, 1, "default", utf8_cs), "default");
    EXPECT_STREQ(lqs_catgets(cat, 1, 2, "default", utf8_cs), "default");  // retried, still refused
    // Set 2 was not patched and must stay readable after set 1 has been refused twice.
    EXPECT_STREQ(lqs_catgets(cat, 2, 1, "d", utf8_cs), "agent one");
    lqs_catclose(cat);
  }
}

// The probe searches against a linear search, on random sparse layouts.
TEST(CatalogSearch, ProbesAgreeWithLinearSearch) {
  // The fixed seed repeats the same layouts on each run, so the round number in a failure message
  // is enough to find the case again.
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    // Every third round has no gaps, which gives consecutive numbers; in the others, neighbours
    // lie 1 to 6 apart. Both matter to a search that guesses a position from the number.
    std::uniform_int_distribution<int> countDist(1, 40), gapDist(0, round % 3 == 0 ? 0 : 5);
    const int count = countDist(rng);
    lqs_cat_handle cat;
    std::vector<MCMsgT> msgs(static_cast<size_t>(count));
    std::set<int> setIds, msgIds;
    // Set numbers may start at 0, and do so in every odd round, while message numbers start at 1
    // or higher.
    int nextSet = round % 2 ? 0 : gapDist(rng), nextMsg = 1 + gapDist(rng);
    cat.sets.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      cat.sets[static_cast<size_t>(i)].setId = nextSet;
      // No file stands behind this handle, so the sets are marked as already loaded.
      cat.sets[static_cast<size_t>(i)].notLoaded = 0;
      setIds.insert(nextSet);
      nextSet += 1 + gapDist(rng);
      msgs[static_cast<size_t>(i)].msgId = nextMsg;
      msgIds.insert(nextMsg);
      nextMsg += 1 + gapDist(rng);
    }
    MCSetT &first = cat.sets[0];
    // The set only borrows the vector's array, so msgs must not be resized while the searches run.
    // One set with messages is enough, because MCGetMsg is given the set directly.
    first.msgs = msgs.data();
    first.numMsgs = count;
    // The range starts below the smallest number and ends beyond the largest, so misses on both
    // sides and in the gaps are tested along with the hits. The std::set gives the expected answer
    // independently of the layout.
    for (int want = -2; want <= nextSet + 3; ++want) {
      MCSetT *s = lqs::cat::MCGetSet(&cat, want);
      ASSERT_EQ(s != nullptr, setIds.count(want) == 1) << "set " << want << " round " << round;
      if (s) {
        ASSERT_EQ(s->setId, want);
      }
    }
    for (int want = -1; want <= nextMsg + 3; ++want) {
      MCMsgT *m = lqs::cat::MCGetMsg(&first, want);
      ASSERT_EQ(m != nullptr, msgIds.count(want) == 1) << "msg " << want << " round " << round;
      if (m) {
        ASSERT_EQ(m->msgId, want);
      }
    }
  }
}

TEST_F(Catalog, OpensAreCountedAndShared) {
  std::string path = write("a.cat", sampleSets());
  lqs_catd a = lqs_catopen(path.c_str(), 0, nullptr);
  lqs_catd b = lqs_catopen(path.c_str(), 0, nullptr);
  ASSERT_NE(a, nullptr);
  // Opening the same path twice gives the same handle, so each open must be matched by its own
  // close.
  EXPECT_EQ(a, b);
  EXPECT_EQ(lqs_catclose(a), 0);
  EXPECT_STREQ(lqs_catgets(b, 1, 1, "d", utf8_cs), "one");  // still held by the second open
  EXPECT_EQ(lqs_catclose(b), 0);
  // Both opens have been given back, so a further close reports -1.
  EXPECT_EQ(lqs_catclose(b), -1);
  EXPECT_EQ(lqs_catclose(nullptr), -1);
  EXPECT_EQ(lqs_catclose_fully(nullptr), -1);
}

TEST_F(Catalog, CacheGrowsAndEvictsLeastRecentlyOpened) {
  std::vector<std::string> paths;
  std::vector<lqs_catd> cats;
  for (int i = 0; i < 21; ++i) paths.push_back(write("c" + std::to_string(i) + ".cat", sampleSets()));
  // Ten catalogues stay open and fill the cache at its first size. As none is closed, the eleventh
  // open cannot take over an entry.
  for (int i = 0; i < 10; ++i) cats.push_back(lqs_catopen(paths[static_cast<size_t>(i)].c_str(), 0, nullptr));
  EXPECT_EQ(lqs::cat::catCache.size(), static_cast<size_t>(LQS_CAT_CACHE_FIRST));
  cats.push_back(lqs_catopen(paths[10].c_str(), 0, nullptr));  // every entry in use: grow
  EXPECT_EQ(lqs::cat::catCache.size(), 20u);
  // This fills the grown cache with 20 held opens, so that the entries closed next are the only
  // ones that can be replaced.
  for (int i = 11; i < 20; ++i) cats.push_back(lqs_catopen(paths[static_cast<size_t>(i)].c_str(), 0, nullptr));
  // Close 3, 5 and 8, then open 3 again (its ticker is now the newest) and close it.
  lqs_catclose(cats[3]);
  lqs_catclose(cats[5]);
  lqs_catclose(cats[8]);
  lqs_catclose(lqs_catopen(paths[3].c_str(), 0, nullptr));
  // Opening number 3 again has left 5 as the oldest closed entry, followed by 8 and then 3. The
  // new file takes the place of 5, and the cache does not grow.
  lqs_catd extra = lqs_catopen(paths[20].c_str(), 0, nullptr);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(lqs::cat::catCache.size(), 20u);
  EXPECT_EQ(lqs::cat::lookupCat(paths[5].c_str()), nullptr);  // evicted: closed, oldest
  EXPECT_NE(lqs::cat::lookupCat(paths[3].c_str()), nullptr);
  EXPECT_NE(lqs::cat::lookupCat(paths[8].c_str()), nullptr);
  // An open still held is never evicted, however old.
  EXPECT_STREQ(lqs_catgets(cats[0], 2, 1, "d", utf8_cs), "agent one");
}

TEST_F(Catalog, CloseFullyFreesWhatNoOpenHolds) {
  std::string pa = write("a.cat", sampleSets()), pb = write("b.cat", sampleSets()), pc = write("c.cat", sampleSets());
  lqs_catd a = lqs_catopen(pa.c_str(), 0, nullptr);
  lqs_catd b = lqs_catopen(pb.c_str(), 0, nullptr);
  lqs_catd c = lqs_catopen(pc.c_str(), 0, nullptr);
  lqs_catclose(b);  // closed but cached
  // Closing a fully also clears b, which no open holds any more, but leaves c alone.
  ASSERT_EQ(lqs_catclose_fully(a), 0);
  EXPECT_EQ(lqs::cat::lookupCat(pa.c_str()), nullptr);
  EXPECT_EQ(lqs::cat::lookupCat(pb.c_str()), nullptr);
  EXPECT_NE(lqs::cat::lookupCat(pc.c_str()), nullptr);  // still open elsewhere: kept
  EXPECT_STREQ(lqs_catgets(c, 1, 1, "d", utf8_cs), "one");
  EXPECT_EQ(lqs_catclose_fully(a), -1);  // a handle the cache no longer knows
  // Freed entries are emptied but stay in the cache, so its size does not shrink.
  EXPECT_EQ(lqs::cat::catCache.size(), static_cast<size_t>(LQS_CAT_CACHE_FIRST));
  lqs_catd again = lqs_catopen(pa.c_str(), 0, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(lqs_catgets(again, 2, 70, "d", utf8_cs), "XEBOL065E Not matching double quotes were found for key. %1$s.\n");
  EXPECT_EQ(lqs_catclose(c), 0);
  // The close of c just before left it cached without an open, so this call clears it too and no
  // entry remains.
  EXPECT_EQ(lqs_catclose_fully(again), 0);
  for (auto &e : lqs::cat::catCache) EXPECT_EQ(e, nullptr);
}

TEST(CatalogPath, Substitutions) {
  // For de_DE.ISO8859-1, %L is the whole locale, %l is de, %t is DE and %c is ISO8859-1; a part
  // that the locale lacks gives an empty text. An unknown %Q and a % at the end stay as written.
  // In %%N the first % is kept and the %N behind it is still replaced.
  struct Case {
    const char *element, *variant, *want;
  } cases[] = {
      {"/n/%L/%N.cat", "de_DE.ISO8859-1", "/n/de_DE.ISO8859-1/name.cat"},
      {"%l|%t|%c", "de_DE.ISO8859-1", "de|DE|ISO8859-1"},
      {"%l|%t|%c", "fr", "fr||"},
      {"%l|%t|%c", "pt.UTF-8", "pt||UTF-8"},
      {"%%N|%Q/%N|x%", "C", "%name|%Q/name|x%"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.element);
    std::string path;
    EXPECT_TRUE(lqs::cat::buildPath(c.element, "name", c.variant, path));
    EXPECT_EQ(path, c.want);
  }
  std::string path;
  // The size includes the terminating NUL. A slash with SIZE - 1 name characters makes SIZE
  // characters and is refused; with SIZE - 2 it makes SIZE - 1 and just fits.
  EXPECT_FALSE(lqs::cat::buildPath("/" + std::string(LQS_CAT_PATH_SIZE, 'x'), "n", "C", path));
  EXPECT_FALSE(lqs::cat::buildPath("/%N", std::string(LQS_CAT_PATH_SIZE - 1, 'n').c_str(), "C", path));
  EXPECT_TRUE(lqs::cat::buildPath("/%N", std::string(LQS_CAT_PATH_SIZE - 2, 'n').c_str(), "C", path));
}

// Fixture for the search by name. Each placed catalogue holds its own relative path as text, so
// the text read back tells which candidate file won.
class CatalogSearchPath : public Catalog {
 protected:
  void SetUp() override {
    // This override replaces the base SetUp, so it has to call it; otherwise NLSPATH and the
    // locale of an earlier test would steer the search.
    Catalog::SetUp();
    // Relative templates are resolved against the current directory, so it must be the root below
    // which place writes.
    ASSERT_EQ(chdir(qor::test::root().c_str()), 0);
  }
  // A catalogue whose message 1 of set 2 says where it was found.
  void place(const std::string &rel) { write(rel, std::vector<BuildSet>{{2, {{1, rel}}}}); }
  std::string found(const char *name = "qoragt", int flags = 0, const char *locale = nullptr) {
    lqs_catd cat = lqs_catopen(name, flags, locale);
    if (cat == nullptr) return "<none>";
    std::string text = lqs_catgets(cat, 2, 1, "?", utf8_cs);
    lqs_catclose(cat);
    return text;
  }
};

TEST_F(CatalogSearchPath, DefaultTemplateIsCurrentDirectory) {
  place("qoragt.cat");
  setenv("LANG", "de_DE", 1);
  EXPECT_EQ(found(), "qoragt.cat");
  // An empty NLSPATH acts like an unset one: the default template still finds the file in the
  // current directory.
  setenv("NLSPATH", "", 1);
  EXPECT_EQ(found(), "qoragt.cat");
  EXPECT_EQ(found(""), "<none>");
  EXPECT_EQ(found(nullptr), "<none>");
}

TEST_F(CatalogSearchPath, ElementsSplitAtSemicolonAndColon) {
  std::string root = qor::test::root();
  place("D:/cat/C/qoragt.cat");
  setenv("NLSPATH", "D:/cat/%L/%N.cat;/nonexistent/%N.cat", 1);
  EXPECT_EQ(found(), "D:/cat/C/qoragt.cat");  // the drive letter's ':' stays in its element
  place("a:bqoragt.cat");
  // A single letter in front of the colon is enough to keep the element whole, even without a
  // slash behind it.
  setenv("NLSPATH", "a:b%N.cat", 1);
  EXPECT_EQ(found(), "a:bqoragt.cat");
  place("nls/C/qoragt.cat");
  // Here the colon follows a longer text, so it separates two elements, and the search goes on to
  // the second when the first has no file.
  setenv("NLSPATH", ("/nonexistent/%N.cat:" + root + "/nls/%L/%N.cat").c_str(), 1);
  EXPECT_EQ(found(), "nls/C/qoragt.cat");
}

TEST_F(CatalogSearchPath, LocaleVariantsInOrder) {
  std::string root = qor::test::root();
  // The files are placed from the least to the most specific locale, so each new hit shows that
  // its variant is tried before those already present.
  setenv("NLSPATH", (root + "/nls/%L/%N.cat").c_str(), 1);
  place("nls/C/qoragt.cat");
  place("nls/de/qoragt.cat");
  setenv("LANG", "de_DE.ISO8859-1", 1);
  EXPECT_EQ(found(), "nls/de/qoragt.cat");  // the two-letter language
  // With both language variants switched off, de_DE has no file yet and only "C" is left;
  // LQS_CAT_NO_C then removes that as well.
  EXPECT_EQ(found("qoragt", LQS_CAT_NO_LANG2 | LQS_CAT_NO_LANG), "nls/C/qoragt.cat");
  EXPECT_EQ(found("qoragt", LQS_CAT_NO_LANG2 | LQS_CAT_NO_LANG | LQS_CAT_NO_C), "<none>");
  place("nls/de_DE/qoragt.cat");
  EXPECT_EQ(found(), "nls/de_DE/qoragt.cat");  // the canonical locale comes first
  // The locale argument takes precedence over LANG: no fr_FR or fr file exists, so the search ends
  // at "C" although a de_DE file is there.
  EXPECT_EQ(found("qoragt", 0, "fr_FR"), "nls/C/qoragt.cat");
  // Flag 1 takes LC_ALL, else LC_MESSAGES.
  place("nls/ja_JP/qoragt.cat");
  setenv("LC_MESSAGES", "ja_JP", 1);
  EXPECT_EQ(found("qoragt", LQS_CAT_ENV_LOCALE), "nls/ja_JP/qoragt.cat");
  setenv("LC_ALL", "", 1);  // set, even empty, it wins
  EXPECT_EQ(found("qoragt", LQS_CAT_ENV_LOCALE), "nls/C/qoragt.cat");
  place("nls/qoragt.cat");  // the empty locale is tried too, before "C": %L gives nothing
  EXPECT_EQ(found("qoragt", LQS_CAT_ENV_LOCALE), "nls/qoragt.cat");
  EXPECT_EQ(found("qoragt", 0), "nls/de_DE/qoragt.cat");  // without the flag: LANG
}

TEST_F(CatalogSearchPath, UnsafeLocalesAndLongPathsAreSkipped) {
  std::string root = qor::test::root();
  setenv("NLSPATH", (root + "/nls/%L/%N.cat").c_str(), 1);
  place("nls/C/qoragt.cat");
  place("evil/qoragt.cat");
  setenv("LANG", "../../evil", 1);
  EXPECT_EQ(found(), "nls/C/qoragt.cat");
  setenv("LANG", "C", 1);
  // The directory name alone is as long as the size limit, so buildPath refuses this element and
  // the search has to go on with the next.
  std::string longDir(LQS_CAT_PATH_SIZE, 'd');
  setenv("NLSPATH", ("/" + longDir + "/%N.cat:" + root + "/nls/%L/%N.cat").c_str(), 1);
  EXPECT_EQ(found(), "nls/C/qoragt.cat");
}

TEST_F(CatalogSearchPath, BadFileDoesNotEndTheSearch) {
  std::string root = qor::test::root();
  setenv("LANG", "de_DE", 1);
  // Both candidates of the first element exist but cannot be opened as catalogues: one has other
  // text in place of the magic, the other has the magic and no more of the header. The search must
  // pass both to reach the second element.
  write("one/de_DE/qoragt.cat", std::string("not a catalogue at all, just text"));
  write("one/de/qoragt.cat", std::string("*nazgul*"));
  place("two/de_DE/qoragt.cat");
  setenv("NLSPATH", (root + "/one/%L/%N.cat;" + root + "/two/%L/%N.cat").c_str(), 1);
  EXPECT_EQ(found(), "two/de_DE/qoragt.cat");
  EXPECT_EQ(found((root + "/one/de/qoragt.cat").c_str()), "<none>");  // a path is not searched
  EXPECT_EQ(found((root + "/two/de_DE/qoragt.cat").c_str()), "two/de_DE/qoragt.cat");
}

}  // namespace
