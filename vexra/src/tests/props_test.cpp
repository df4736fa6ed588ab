// Tests of the logging properties reader: the syntax table, the log manager destination,
// CxPropList, and a differential check against java.util.Properties.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "testing/hostile_files.h"
#include "testing/test_root.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_props.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The reader's return code next to copies of the stored pairs, in list order, so both outlive the
// list they were read from.
struct ReadResult {
  int ok;
  Entries entries;
};

// Parses from memory with an explicit length, so a NUL byte in the text reaches the reader instead
// of ending the input. The entries are copied whatever the return code is, which lets a case check
// what was stored before a failure, and copied before the discard that ends the list's hold on
// them.
ReadResult readText(const std::string &text) {
  CxPropList list{};
  ReadResult result{vxrDoReadPropsText(text.data(), static_cast<std::int32_t>(text.size()), &list), {}};
  for (std::int32_t i = 0; i < list.used; ++i)
    result.entries.emplace_back(list.entries[i].key, list.entries[i].value);
  CxPropListDiscard(&list);
  return result;
}

// The text is a std::string because the NUL cases need a constructor with a length; one built from
// a plain literal would stop at the first NUL.
struct SyntaxCase {
  const char *name;
  std::string text;
  int ok;
  Entries entries;  // what was stored (also before a failure)
};

// Some neighbouring cases differ on purpose. A key that the text ends on gets an empty value
// ("key"), but a key cut off by a line end is an error ("k\n"). A separator in the very first
// column starts a key ("=a=b" gives "=a"), yet after blanks it is refused ("  =x"). A continuation
// skips blanks and also empty lines, so "v", an empty line and "  w" join to "vw". An error stops
// the reading but keeps earlier pairs: "ok=1" stays and "z=2" is not reached.
const std::vector<SyntaxCase> &syntaxCases() {
  static const std::vector<SyntaxCase> cases = {
      {"plain", "a=b\n", 1, {{"a", "b"}}},
      {"comments after blanks", "  # c\n  ! d\nk=v", 1, {{"k", "v"}}},
      {"blanks then separator", "  =x\n", 0, {}},
      {"separator first is key", "=a=b\n", 1, {{"=a", "b"}}},
      {"continuation skips blanks", "k=abc\\\n    def\n", 1, {{"k", "abcdef"}}},
      {"escaped blank in key", "a\\ b=c\n", 1, {{"a b", "c"}}},
      {"unicode A", "k=\\u0041\n", 1, {{"k", "A"}}},
      {"unicode e-acute", "k=\\u00e9\n", 1, {{"k", "\xc3\xa9"}}},
      {"two unicode escapes", "a=\\u0041\nb=\\u00E9x\n", 1, {{"a", "A"}, {"b", "\xc3\xa9x"}}},
      {"bad unicode digits", "k=\\u00zz\n", 0, {}},
      {"letter escape refused", "k=a\\tb\n", 0, {}},
      {"empty value", "k=\nx=1\n", 1, {{"k", ""}, {"x", "1"}}},
      {"ends inside value", "k=abc", 1, {{"k", "abc"}}},
      {"ends after key", "key", 1, {{"key", ""}}},
      {"crlf", "a=1\r\nb=2\r\n", 1, {{"a", "1"}, {"b", "2"}}},
      {"blank separates", "k v\n", 1, {{"k", "v"}}},
      {"blanks around separator", "k : v\n", 1, {{"k", "v"}}},
      {"later separators in value", "k = = v\n", 1, {{"k", "= v"}}},
      {"key without separator", "ok=1\nk\nz=2\n", 0, {{"ok", "1"}}},
      {"key then blanks", "k  \n", 0, {}},
      {"surrogate pair", "k=\\uD83D\\uDE00\n", 1, {{"k", "\xf0\x9f\x98\x80"}}},
      {"lone high surrogate", "k=\\uD83Dx\n", 1, {{"k", "?x"}}},
      {"lone low surrogate", "k=\\uDE00\n", 1, {{"k", "?"}}},
      {"high surrogate at end", "k=\\uD800", 1, {{"k", "?"}}},
      {"marks in value", "k=a:b=c#d!e\n", 1, {{"k", "a:b=c#d!e"}}},
      {"quote escapes", "k=\\\"\\'\\\\\n", 1, {{"k", "\"'\\"}}},
      {"trailing blanks kept", "k=trail  \n", 1, {{"k", "trail  "}}},
      {"empty line inside continuation", "k=v\\\n\n  w\n", 1, {{"k", "vw"}}},
      {"repeated key", "a=1\na=2\n", 1, {{"a", "2"}}},
      {"comment mark inside key", "a#b=1\n", 1, {{"a#b", "1"}}},
      {"escaped separator in key", "a\\=b\\:c=1\n", 1, {{"a=b:c", "1"}}},
      {"escape of hash in value", "k=\\#\n", 0, {}},
      {"escape of hash in key", "k\\#=1\n", 0, {}},
      {"vertical tab and form feed are blanks", "\v\fk\v=\fv\n", 1, {{"k", "v"}}},
      // A NUL byte would cut the text it lands in: no properties file holds one.
      {"NUL in a value", std::string("ok=1\nk=ab\0cd\nz=2\n", 18), 0, {{"ok", "1"}}},
      {"NUL in a key", std::string("a\0b=1\n", 7), 0, {}},
      {"NUL in a comment", std::string("# x\0y\nk=v\n", 11), 0, {}},
  };
  return cases;
}

// Uses EXPECT, so one failing case does not hide the ones after it; the trace adds the case name
// to a failure. Entries are compared as vectors, so their order counts too.
TEST(PropsReader, SyntaxTable) {
  for (const SyntaxCase &c : syntaxCases()) {
    SCOPED_TRACE(c.name);
    ReadResult result = readText(c.text);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.entries, c.entries);
  }
}

// The C++ literal holds a backslash and the letter n, not a line feed: an escape the reader
// refuses in a value. The message has to name the whole key, dot included.
TEST(PropsReader, InvalidValueEscapePrintsMessage52WithTheKey) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(readText("my.key=a\\nb\n").ok, 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("VXR0052E The value of property 'my.key'"), std::string::npos) << err;
}

TEST(PropsReader, ReadsFilesAndReportsAMissingOne) {
  std::string path = qor::test::rootFile("/etc/qorlog.properties");
  // One line ends in CR LF and the other in LF, and the second has blanks around its separator, so
  // "two words" shows that the outer blanks go and the inner one stays.
  qor::test::writeFile(path, "a.b=1\r\nc.d = two words\n");
  CxPropList list{};
  ASSERT_EQ(CxPropListRead(path.c_str(), &list), 1);
  EXPECT_STREQ(CxPropListPeekStr(&list, "c.d", nullptr), "two words");
  // A missing file and a null list are both reported by the return value 0.
  EXPECT_EQ(CxPropListRead((path + ".missing").c_str(), &list), 0);
  EXPECT_EQ(CxPropListRead(path.c_str(), nullptr), 0);
  CxPropListDiscard(&list);
}

// "agentLogger.agentTraceLogger.level" becomes property "level" of object
// "agentLogger.agentTraceLogger", while "agentLogger.x" belongs to the object "agentLogger". The
// log manager is initialised before the file is read into it and closed at the end.
TEST(PropsReader, FillsTheLogManagerSplittingAtTheLastDot) {
  ASSERT_EQ(vxrInitLogMgr(), 1);
  std::string path = qor::test::rootFile("/etc/log.properties");
  qor::test::writeFile(path, "agentLogger.agentTraceLogger.level=DEBUG_MIN\nagentLogger.x=\n");
  ASSERT_EQ(VxrLogMgrReadProps(path.c_str()), 1);
  VxrObjCfg *node = VxrLogMgrGetCfg("agentLogger.agentTraceLogger");
  unsigned char found = 0;
  // The caller owns the returned text and frees it, and separately releases the configuration node
  // it looked up.
  char *level = VxrGetObjCfgProp(node, "level", &found);
  EXPECT_STREQ(level, "DEBUG_MIN");
  EXPECT_EQ(VxrObjCfgIsFromFile(node), 1);
  NysMemoryFree(level);
  VxrReleaseObjCfg(node);
  node = VxrLogMgrGetCfg("agentLogger");
  char *empty = VxrGetObjCfgProp(node, "x", &found);
  EXPECT_STREQ(empty, "");
  NysMemoryFree(empty);
  VxrReleaseObjCfg(node);

  // These lines are valid property syntax; what fails is the split into object and property: no
  // dot at all, nothing before the dot, nothing after it.
  for (const char *bad : {"nodot=1\n", ".prop=1\n", "object.=1\n"}) {
    SCOPED_TRACE(bad);
    qor::test::writeFile(path, bad);
    EXPECT_EQ(VxrLogMgrReadProps(path.c_str()), 0);
  }
  vxrCloseLogMgr();
}

// A FIFO at the path (an ordinary open would hang), a directory, a device and a file far too large
// are refused at once.
TEST(PropsReader, RefusesWhatIsNoSmallRegularFile) {
  // Should an open block on the FIFO, SIGALRM ends the process after ten seconds, so the run fails
  // instead of hanging.
  alarm(10);
  for (const qor::test::HostileKind &kind : qor::test::hostileKinds()) {
    SCOPED_TRACE(kind.name);
    std::string path = qor::test::rootFile("/etc/" + std::string(kind.name) + ".properties");
    ASSERT_TRUE(qor::test::makeHostileFile(kind.name, path));
    CxPropList list{};
    EXPECT_EQ(CxPropListRead(path.c_str(), &list), 0);
    CxPropListDiscard(&list);
  }
  // Cancels the timer, which would otherwise end the process during some later test.
  alarm(0);
}

// A long list finds, replaces and removes its keys through its index as a short one does.
TEST(PropList, ALongListKeepsEveryKeyFindable) {
  CxPropList list{};
  for (int i = 0; i < 5000; ++i)
    ASSERT_EQ(CxPropListPutStr(&list, ("k" + std::to_string(i)).c_str(), std::to_string(i).c_str()),
              1);
  // Removing an entry moves another into its place, so these removals also test that the index
  // follows moved entries. The keys go in steps of three from 0 to 4998, which is 1667 keys.
  for (int i = 0; i < 5000; i += 3)
    ASSERT_EQ(CxPropListRemove(&list, ("k" + std::to_string(i)).c_str()), 1);
  // 1 is not a multiple of 3, so "k1" is still there: this put replaces its value and leaves the
  // count at 5000 - 1667 = 3333.
  ASSERT_EQ(CxPropListPutStr(&list, "k1", "again"), 1);
  EXPECT_EQ(list.used, 5000 - 1667);
  for (int i = 0; i < 5000; ++i) {
    unsigned char found = 0;
    const char *value = CxPropListPeekStr(&list, ("k" + std::to_string(i)).c_str(), &found);
    if (i % 3 == 0) {
      EXPECT_EQ(found, 0) << i;
    } else {
      // ASSERT rather than EXPECT, because the value is compared next and means nothing for a key
      // that was not found.
      ASSERT_EQ(found, 1) << i;
      EXPECT_STREQ(value, i == 1 ? "again" : std::to_string(i).c_str());
    }
  }
  CxPropListDiscard(&list);
  EXPECT_EQ(list.index, nullptr);
}

TEST(PropList, PutReplacesRemoveMovesTheLastEntryAndTheRoomGrowsByDoubling) {
  CxPropList list{};
  EXPECT_EQ(CxPropListPutStr(&list, "a", "1"), 1);
  // The first put makes room for 32 entries at once.
  EXPECT_EQ(list.room, 32);
  EXPECT_EQ(CxPropListPutStr(&list, "b", "2"), 1);
  EXPECT_EQ(CxPropListPutStr(&list, "c", "3"), 1);
  EXPECT_EQ(CxPropListPutStr(&list, "a", "x"), 1);
  EXPECT_EQ(list.used, 3);
  EXPECT_STREQ(CxPropListPeekStr(&list, "a", nullptr), "x");
  // A null key or a null value is refused. The later count of 42 confirms that neither call added
  // an entry.
  EXPECT_EQ(CxPropListPutStr(&list, nullptr, "v"), 0);
  EXPECT_EQ(CxPropListPutStr(&list, "k", nullptr), 0);
  EXPECT_EQ(CxPropListRemove(&list, "a"), 1);
  EXPECT_EQ(CxPropListRemove(&list, "a"), 0);
  // The entries were a, b, c. Removing "a" put the last one, "c", into the first slot, so the
  // iteration gives c and then b with its value "2".
  CxPropListIter it = CxPropListIterator(&list);
  EXPECT_STREQ(CxPropListIterPeekKey(it), "c");
  EXPECT_EQ(CxPropListIterHasNext(it), 1);
  it = CxPropListIterNext(it);
  EXPECT_STREQ(CxPropListIterPeekVal(it), "2");
  EXPECT_EQ(CxPropListIterHasNext(it), 0);
  // Stepping past the last entry gives an iterator without a list, and peeking at its key gives
  // null.
  it = CxPropListIterNext(it);
  EXPECT_EQ(it.list, nullptr);
  EXPECT_EQ(CxPropListIterPeekKey(it), nullptr);
  for (int i = 0; i < 40; ++i) CxPropListPutStr(&list, ("k" + std::to_string(i)).c_str(), "v");
  // Two entries were left and 40 new keys came in, 42 in all; that exceeds 32, so the room doubled
  // once to 64.
  EXPECT_EQ(list.used, 42);
  EXPECT_EQ(list.room, 64);
  // Starts at 1 so that the 0 checked below must have been written by the call.
  unsigned char found = 1;
  EXPECT_EQ(CxPropListCopyStr(&list, "nope", &found), nullptr);
  EXPECT_EQ(found, 0);
  CxPropListDiscard(&list);
  EXPECT_EQ(list.used, 0);
  EXPECT_EQ(list.entries, nullptr);
}

// ---- Differential check against java.util.Properties on the syntax both understand ----

class Generator {
 public:
  // A fixed seed repeats the same sequence of numbers, so a case that fails comes back in the next
  // run.
  explicit Generator(unsigned seed) : rng_(seed) {}

  // Gives 1 to 12 lines: about one in ten a comment, one in ten blank, the rest entries.
  std::string file() {
    std::string text;
    int lines = pick(12) + 1;
    for (int i = 0; i < lines; ++i) {
      int kind = pick(10);
      if (kind == 0) text += blanks() + (pick(2) ? "#" : "!") + plain(6);
      else if (kind == 1) text += blanks();
      else text += entry();
      // Lines in between need their line end; the last one gets it half the time, so files that
      // stop inside a value or comment are covered as well.
      if (i + 1 < lines || pick(2)) text += lineEnd();
    }
    return text;
  }

 private:
  // A number from 0 to n - 1; n must be above 0, as it is the divisor.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  // Vertical tab is left out: this reader takes it for a blank, Java does not.
  std::string blanks() {
    static const char *kBlanks[] = {"", " ", "\t", "\f", "  "};
    return kBlanks[pick(5)];
  }

  std::string lineEnd() {
    static const char *kEnds[] = {"\n", "\r\n", "\r"};
    return kEnds[pick(3)];
  }

  std::string plain(int max) {
    static const std::string kChars =
        "abcXYZ019._-/,;\"'#!=: \xc3\xa9";  // the last two bytes are one character
    std::string s;
    int n = pick(max + 1);
    for (int i = 0; i < n; ++i) {
      // The draw leaves out the last byte, and drawing the lead byte writes both, so half a
      // character is never produced. The pool has no backslash either, so plain text cannot form
      // an escape or a continuation by accident.
      std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(kChars.size()) - 1));
      if (kChars[at] == '\xc3') s += "\xc3\xa9";
      else if (kChars[at] != '\xa9') s += kChars[at];
    }
    return s;
  }

  std::string key() {
    static const char *kKeyEscapes[] = {"\\ ", "\\=", "\\:", "\\\\"};
    static const std::string kChars = "abcdXYZ0189._-";
    // The first character comes from a pool without blanks, separators or comment marks, so the
    // line cannot turn into a comment or start with a separator. Up to seven more characters or
    // escapes follow.
    std::string k(1, kChars[static_cast<std::size_t>(pick(static_cast<int>(kChars.size())))]);
    int n = pick(8);
    for (int i = 0; i < n; ++i) {
      if (pick(6) == 0) k += kKeyEscapes[pick(4)];
      else k += kChars[static_cast<std::size_t>(pick(static_cast<int>(kChars.size())))];
    }
    return k;
  }

  std::string value() {
    // Limited to escapes both readers take alike; a backslash before other letters is an error
    // here, while Java just drops it. The lone surrogates become "?" on both sides, in Java when
    // the oracle encodes the string as UTF-8.
    static const char *kEscapes[] = {"\\\\", "\\\"", "\\'", "\\ ", "\\u0041", "\\u00e9", "\\u4E2D",
                                     "\\u20ac", "\\ud83d\\ude00", "\\uD800", "\\uDC00"};
    std::string v;
    int tokens = pick(6);
    for (int i = 0; i < tokens; ++i) {
      int kind = pick(5);
      if (kind == 0) v += kEscapes[pick(11)];
      else if (kind == 1 && i + 1 < tokens) v += "\\" + lineEnd() + blanks() + "z";
      else v += plain(5);
    }
    return v;
  }

  std::string entry() {
    static const char *kSeparators[] = {"=", ":", " ", " = ", "\t:\t", "  ", "="};
    std::string separator = kSeparators[pick(7)];
    // A key and blanks that end the line are an error here and an empty value in Java.
    bool blankOnly = separator.find_first_not_of(" \t") == std::string::npos;
    // With a blank separator and an empty value, key "k" gives "k v" instead of "k ". The "v" also
    // stops a value that begins with "=" or ":" from having that character read as the separator.
    return blanks() + key() + separator + (blankOnly ? "v" : "") + value();
  }

  std::mt19937 rng_;
};

// The leading "x" keeps an empty string visible as a field: "" gives "x" and "A" gives "x41".
// Blanks and line ends inside a value cannot break the line format of the comparison, and the
// unsigned loop variable keeps bytes above 0x7f at two digits.
std::string hex(const std::string &s) {
  std::string out = "x";
  char byte[3];
  for (unsigned char c : s) {
    std::snprintf(byte, sizeof byte, "%02x", c);
    out += byte;
  }
  return out;
}

// Prints a "FILE" line for each path and then its pairs in hex, sorted by hex key, the same layout
// the test builds. The explicit UTF-8 reader matters because Properties.load reads a plain byte
// stream as Latin-1.
const char *kOracle = R"(import java.io.*;
import java.nio.charset.StandardCharsets;
import java.util.*;
public class PropsOracle {
  static String hex(String s) {
    StringBuilder h = new StringBuilder("x");
    for (byte b : s.getBytes(StandardCharsets.UTF_8)) h.append(String.format("%02x", b));
    return h.toString();
  }
  public static void main(String[] args) throws Exception {
    StringBuilder out = new StringBuilder();
    for (String f : args) {
      Properties p = new Properties();
      try (Reader r = new InputStreamReader(new FileInputStream(f), StandardCharsets.UTF_8)) {
        p.load(r);
      }
      TreeMap<String, String> m = new TreeMap<>();
      for (String k : p.stringPropertyNames()) m.put(hex(k), hex(p.getProperty(k)));
      out.append("FILE ").append(f).append('\n');
      for (Map.Entry<String, String> e : m.entrySet())
        out.append(e.getKey()).append(' ').append(e.getValue()).append('\n');
    }
    System.out.print(out);
  }
}
)";

TEST(PropsReader, AgreesWithJavaPropertiesOnTheCommonSyntax) {
  // -XX:-UsePerfData: the JVM leaves no /tmp/hsperfdata_<user> behind.
  if (std::system("java -XX:-UsePerfData -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no java";
  std::string dir = qor::test::root() + "/oracle";
  qor::test::makeDirs(dir);
  qor::test::writeFile(dir + "/PropsOracle.java", kOracle);
  Generator generator(20261221);
  std::string expected;
  std::string command = "java -XX:-UsePerfData " + dir + "/PropsOracle.java";
  for (int i = 0; i < 300; ++i) {
    std::string path = dir + "/case" + std::to_string(i) + ".properties";
    std::string text = generator.file();
    qor::test::writeFile(path, text);
    // The paths are gathered into one command, so a single JVM start serves all 300 files.
    command += " " + path;
    CxPropList list{};
    // The generator writes only syntax this reader should accept, so a refusal is a failure in
    // itself.
    ASSERT_EQ(CxPropListRead(path.c_str(), &list), 1) << path;
    // Sorting by the hex key gives the order of the oracle's TreeMap, since hex text is plain
    // ASCII.
    std::map<std::string, std::string> sorted;
    for (std::int32_t e = 0; e < list.used; ++e)
      sorted[hex(list.entries[e].key)] = hex(list.entries[e].value);
    CxPropListDiscard(&list);
    expected += "FILE " + path + "\n";
    for (const auto &kv : sorted) expected += kv.first + " " + kv.second + "\n";
  }
  std::FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string actual;
  char chunk[4096];
  // Reads to the end before pclose, so the Java process can write all its output and its exit
  // status is meaningful.
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) actual.append(chunk, n);
  ASSERT_EQ(pclose(pipe), 0);
  ASSERT_GT(actual.size(), expected.size() / 2);
  // Compared file by file, so that a difference names its file.
  std::size_t a = 0, b = 0;
  while (a < expected.size() || b < actual.size()) {
    // Searching from one past the current header finds the next one. Pair lines start with "x" and
    // hold hex, so they cannot be mistaken for a header; the last block runs to the end of its
    // text.
    std::size_t na = expected.find("FILE ", a + 1), nb = actual.find("FILE ", b + 1);
    std::string ours = expected.substr(a, na == std::string::npos ? std::string::npos : na - a);
    std::string java = actual.substr(b, nb == std::string::npos ? std::string::npos : nb - b);
    ASSERT_EQ(ours, java);
    if (na == std::string::npos || nb == std::string::npos) break;
    a = na;
    b = nb;
  }
}

}  // namespace
