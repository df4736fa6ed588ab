// Tests of property lists: the line parsers, reading and writing files, lookups, value checks and
// trimming.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "agent/common/trace/testing/trace_capture.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/qoragt.h"
#include "agent/common/utility/prop_list.h"
#include "testing/test_root.h"

namespace {

using qor::test::readFile;
using qor::test::writeFile;

// One row for both parser tables. A NULL name with result 0 stands for a line that is accepted but
// yields nothing, such as a blank or a comment; with result 3 the line is refused.
struct Line {
  const char *text;
  int result;
  const char *name;   // NULL: no entry
  const char *value;
};

// The rows fix the order of the rules. A comment sign ends the line, the rest splits at its first
// equals sign ("a=b=c" gives "a" and "b=c"), and both halves are trimmed. Quotes count only at the
// ends of the value: one at a single end is an error, while a"b keeps its quote. Blanks just
// inside the quotes go too, so " padded " becomes padded.
TEST(ParselnTest, TableOfLines) {
  const Line lines[] = {
      {"key=value", 0, "key", "value"},
      {"  key  =  value  ", 0, "key", "value"},
      {"key=", 0, "key", ""},
      {"=value", 0, "", "value"},
      {"a=b=c", 0, "a", "b=c"},
      {"key=value # comment", 0, "key", "value"},
      {"key=val#ue", 0, "key", "val"},
      {"# key=value", 0, nullptr, nullptr},
      {"", 0, nullptr, nullptr},
      {" \t ", 0, nullptr, nullptr},
      {"text # but no equals first", 0, nullptr, nullptr},
      {"text without equals", 3, nullptr, nullptr},
      {"key=\"quoted value\"", 0, "key", "quoted value"},
      {"key=\" padded \"", 0, "key", "padded"},
      {"key=\"\"", 0, "key", ""},
      {"key=\"", 0, "key", ""},
      {"key=a\"b", 0, "key", "a\"b"},
      {"key=\"open", 3, nullptr, nullptr},
      {"key=closed\"", 3, nullptr, nullptr},
      {"key=\"\"two\"\"", 0, "key", "two"},
      {"key=\ttabbed\t", 0, "key", "tabbed"},
      {"k\xC3\xA9y=v\xE2\x80\x83", 0, "k\xC3\xA9y", "v"},  // an em space trails
  };
  for (const Line &l : lines) {
    SCOPED_TRACE(l.text);
    // The parser takes a writable buffer, so the literal is copied. The copy lives until the end
    // of the loop body, which keeps it valid while name and value are compared.
    std::string buffer = l.text;
    char *name = nullptr, *value = nullptr;
    EXPECT_EQ(parseln(&buffer[0], &name, &value), l.result);
    if (l.name == nullptr) {
      EXPECT_EQ(name, nullptr);
      EXPECT_EQ(value, nullptr);
    } else {
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, l.name);
      EXPECT_STREQ(value, l.value);
    }
  }
  char *name = nullptr, *value = nullptr;
  // A null line counts as an empty one here and returns 0; parselnStrict returns 3 for it.
  EXPECT_EQ(parseln(nullptr, &name, &value), 0);
}

// The strict parser must get an entry from every line, so blank lines and lines with a comment
// sign, which parseln accepts, return 3. It is laxer about quotes: a lone opening quote is dropped
// instead of refused.
TEST(ParselnTest, StrictReplyLines) {
  const Line lines[] = {
      {"rc=0", 0, "rc", "0"},
      {" name = \"va lue\" ", 0, "name", "va lue"},
      {"url=http://h/a=b", 0, "url", "http://h/a=b"},
      {"key=\"open", 0, "key", "open"},  // no quote check
      {"", 3, nullptr, nullptr},
      {"   ", 3, nullptr, nullptr},
      {"no equals", 3, nullptr, nullptr},
      {"a=b#c", 3, nullptr, nullptr},
      {"#a=b", 3, nullptr, nullptr},
  };
  for (const Line &l : lines) {
    SCOPED_TRACE(l.text);
    std::string buffer = l.text;
    char *name = nullptr, *value = nullptr;
    EXPECT_EQ(parselnStrict(&buffer[0], &name, &value), l.result);
    // Refused rows check only the result, not what name and value hold afterwards.
    if (l.name != nullptr) {
      EXPECT_STREQ(name, l.name);
      EXPECT_STREQ(value, l.value);
    }
  }
  char *name, *value;
  EXPECT_EQ(parselnStrict(nullptr, &name, &value), 3);
}

// The quote mismatch also reports the catalogue message to the console and message loggers.
TEST(ParselnTest, UnmatchedQuotesGoToConsoleAndMessageLog) {
  // The two characters only lend distinct addresses, by which the captured records are matched to
  // their logger.
  char console = 0, message = 0;
  std::vector<qor::test::MessageRecord> messages;
  {
    qor::test::TraceCapture capture;
    consoleLogger = reinterpret_cast<VxrObject *>(&console);
    messageLogger = reinterpret_cast<VxrObject *>(&message);
    std::string line = "key=\"open";
    char *name, *value;
    EXPECT_EQ(parseln(&line[0], &name, &value), 3);
    messages = capture.messages();
  }
  // The globals point at locals of this test, so they are cleared before the ASSERT below, which
  // may return early and leave them dangling.
  consoleLogger = messageLogger = nullptr;
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].logger, &console);
  EXPECT_EQ(messages[1].logger, &message);
  // 70 is the entry whose text the AgentTexts test below looks up.
  EXPECT_EQ(messages[0].number, 70);
}

// Copies the list into strings, in list order and with duplicates kept, so a whole list can be
// compared at once. getNext starts at the first entry when given null and ends the walk with null.
std::vector<std::pair<std::string, std::string>> entriesOf(PropList *list) {
  std::vector<std::pair<std::string, std::string>> out;
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
    PropEntry *entry = static_cast<PropEntry *>(e);
    out.push_back({entry->name, entry->value});
  }
  return out;
}

// The tests share one directory, so each uses file names of its own; "missing" must never be
// written, as a test relies on its absence.
class PropFileTest : public ::testing::Test {
 protected:
  std::string file(const std::string &name) const { return qor::test::root() + "/props/" + name; }
};

TEST_F(PropFileTest, ReadsEntriesInOrderAndSkipsCommentsAndBlanks) {
  writeFile(file("a.properties"), "# head\n\nk1=v1\n  k2 = \"v 2\"  # tail\nk1=again\nlast=x");
  PropList *list = nullptr;
  ASSERT_EQ(createPropList(file("a.properties").c_str(), &list), 0);
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(entriesOf(list), (Entries{{"k1", "v1"}, {"k2", "v 2"}, {"k1", "again"}, {"last", "x"}}));
  EXPECT_STREQ(getPropValue(list, "k1"), "v1");
  EXPECT_EQ(getPropValue(list, "K1"), nullptr);  // names match exactly
  EXPECT_EQ(getPropValueNoTrace(list, "none"), nullptr);
  // A lookup finds the first of several equal names and a removal takes out just that one. After
  // the first call "again" becomes visible, and the third call finds nothing and returns 1.
  EXPECT_EQ(rmPropEntry(list, "k1"), 0);
  EXPECT_STREQ(getPropValue(list, "k1"), "again");
  EXPECT_EQ(rmPropEntry(list, "k1"), 0);
  EXPECT_EQ(rmPropEntry(list, "k1"), 1);
  EXPECT_EQ(rmPropEntry(nullptr, "k1"), 1);
  deletePropList(list);
}

TEST_F(PropFileTest, EmptyAndCommentOnlyFilesGiveEmptyLists) {
  for (const char *text : {"", "# only\n\n   \n#x=1\n"}) {
    writeFile(file("e"), text);
    PropList *list = nullptr;
    ASSERT_EQ(createPropList(file("e").c_str(), &list), 0);
    // No entries is still a success with a real list; a null list is the sign of a failed read.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(entries(list), 0);
    deletePropList(list);
  }
}

TEST_F(PropFileTest, FailuresLeaveNoList) {
  // The starting value is a marker that is never followed. It shows that a failing call sets the
  // caller's pointer to null instead of leaving it alone.
  PropList *list = reinterpret_cast<PropList *>(1);
  EXPECT_EQ(createPropList(nullptr, &list), 4);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(createPropList(file("missing").c_str(), &list), 2);
  EXPECT_EQ(list, nullptr);
  // One bad line fails the whole read: a=1 was already parsed, yet no partial list is handed out.
  writeFile(file("bad"), "a=1\nnot a line\nb=2\n");
  EXPECT_EQ(createPropList(file("bad").c_str(), &list), 1);
  EXPECT_EQ(list, nullptr);
  writeFile(file("quote"), "a=\"1\n");
  EXPECT_EQ(createPropList(file("quote").c_str(), &list), 1);
  EXPECT_EQ(list, nullptr);
}

TEST_F(PropFileTest, LongLinesAndALastLineWithoutLineFeed) {
  // The first three lengths are 511, 1023 and 1535, each one short of a multiple of 512, while
  // 5000 is not near such an edge.
  for (size_t length : {size_t{511}, size_t{511 + 512}, size_t{511 + 2 * 512}, size_t{5000}}) {
    SCOPED_TRACE(length);
    // The 4 covers k, the equals sign and two quotes, so a line of 511 has a value of 507. The
    // closing quote is the last byte of the file; losing the tail would show as a quote mismatch.
    std::string inner(length - 4, 'v');
    std::string quoted = "k=\"" + inner + "\"";
    ASSERT_EQ(quoted.size(), length);
    writeFile(file("long"), "first=1\n" + quoted);
    PropList *list = nullptr;
    ASSERT_EQ(createPropList(file("long").c_str(), &list), 0);
    ASSERT_EQ(entries(list), 2);
    EXPECT_EQ(std::string(getPropValue(list, "k")), inner);
    deletePropList(list);
  }
}

TEST_F(PropFileTest, WriteThenReadBack) {
  // The directory has to exist first, because writeProps does not create it: a path in an absent
  // directory returns 6 below.
  qor::test::makeDirs(qor::test::root() + "/props");
  PropList *list = createList(sizeof(PropEntry));
  // Each write starts with a line feed, even for an empty list. The last argument chooses between
  // replacing the file (1) and appending to it (0), which is why the block appears twice after the
  // third write.
  EXPECT_EQ(writeProps(file("w").c_str(), list, 1), 0);
  EXPECT_EQ(readFile(file("w")), "\n");
  ASSERT_EQ(addPropToList(&list, "a", "1"), 0);
  ASSERT_EQ(addPropToList(&list, "b", ""), 0);
  EXPECT_EQ(addPropToList(&list, nullptr, "x"), 4);
  // Adding does not create a list; the caller must have made one with createList.
  PropList *none = nullptr;
  EXPECT_EQ(addPropToList(&none, "a", "1"), 4);
  EXPECT_EQ(writeProps(file("w").c_str(), list, 1), 0);
  EXPECT_EQ(readFile(file("w")), "\na=1\nb=\n");
  EXPECT_EQ(writeProps(file("w").c_str(), list, 0), 0);
  EXPECT_EQ(readFile(file("w")), "\na=1\nb=\n\na=1\nb=\n");
  EXPECT_EQ(writeProps(file("w").c_str(), nullptr, 1), 4);
  EXPECT_EQ(writeProps((qor::test::root() + "/no/such/dir/w").c_str(), list, 1), 6);
  PropList *back = nullptr;
  ASSERT_EQ(createPropList(file("w").c_str(), &back), 0);
  // The two appended blocks give 2 + 2 entries: blank lines are skipped and repeated names are
  // kept.
  EXPECT_EQ(entries(back), 4);
  deletePropList(back);
  deletePropList(list);
  deletePropList(nullptr);
}

struct Check {
  const char *name;
  const char *value;
  int valid;
};

TEST(ValidatePropTest, TableOfKeysAndValues) {
  // The table stores this string's c_str(), so the string must outlive the loop and stay
  // unchanged.
  std::string existing = qor::test::root() + "/cert.pem";
  writeFile(existing, "c");
  const Check checks[] = {
      {"port", "65535", 1},          {"PORT", "80", 1},         {"port", "65536", 0},
      {"port", "-1", 0},             {"port", "8080x", 0},      {"port", "", 1},
      {"proxyPort", "0", 1},         {"secure_port", "99999", 0},
      {"security_level", "2", 1},    {"security_level", "3", 0},
      {"useProxy", "maybe", 0},      {"fips_enabled", "NO", 1}, {"dsd", "", 0},
      {"agt_install_path", "/opt/a", 1}, {"agt_tmp_path", "/tmp/a b", 0},
      {"OXA_DestinationDirectory", "/x\ty", 0},
      {"certificate_path", "", 1},   {"certificate_path", "none", 1},
      {"certificate_path", existing.c_str(), 1}, {"certificate_path", "/no/such", 0},
      {"scanGroup", "group1", 1},    {"scanGroup", "a;b", 0},   {"scanGroup", "", 0},
      {"server", "host%2Fpath+x", 1}, {"server", "host%2fpath", 0}, {"serverAddress", "a%2", 0},
      {"proxyName", "h\xC3\xA9", 0}, {"unknown", "anything at all", 1},
      {"port_", "junk", 1},
  };
  for (const Check &c : checks) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // validateProp may rewrite the value in place, so it gets a writable copy.
    std::string value = c.value;
    EXPECT_EQ(validateProp(c.name, &value[0]), c.valid);
  }
  // A null name is refused, but a null value of a known name passes, in line with the absent entry
  // in the next test.
  EXPECT_EQ(validateProp(nullptr, nullptr), 0);
  EXPECT_EQ(validateProp("port", nullptr), 1);
  std::string group(120, 'g');
  EXPECT_EQ(validateProp("scanGroup", &group[0]), 1);
  // The limit is inclusive: 120 characters pass and the 121st fails. Appending may move the
  // buffer, so its address is taken again.
  group += 'g';
  EXPECT_EQ(validateProp("scanGroup", &group[0]), 0);
}

// The canonical pair depends on the key: installCertificate is stored as yes or no, useProxy and
// dsd as y or n. Through the list the text may grow, as from "Y" to "yes".
TEST(ValidatePropTest, YesNoAnswersBecomeCanonicalInTheList) {
  struct Case {
    const char *name, *value, *canonical;
  } cases[] = {
      {"installCertificate", "Y", "yes"}, {"installCertificate", "n", "no"},
      {"installCertificate", "TRUE", "yes"}, {"useProxy", "TRUE", "y"},
      {"useProxy", "no", "n"},           {"dsd", "False", "n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    PropList *list = createList(sizeof(PropEntry));
    ASSERT_EQ(addPropToList(&list, c.name, c.value), 0);
    int valid = -1;
    char *value = getAndValidatePropValue(list, c.name, &valid);
    EXPECT_EQ(valid, 1);
    EXPECT_STREQ(value, c.canonical);
    // A fresh lookup shows that the entry itself was changed, not just the returned text.
    EXPECT_STREQ(getPropValue(list, c.name), c.canonical);
    deletePropList(list);
  }
  int valid = -1;
  // Without a list the flag is not written, so it keeps its -1.
  EXPECT_EQ(getAndValidatePropValue(nullptr, nullptr, &valid), nullptr);
  EXPECT_EQ(valid, -1);
  PropList *list = createList(sizeof(PropEntry));
  EXPECT_EQ(getAndValidatePropValue(list, "port", &valid), nullptr);
  EXPECT_EQ(valid, 1);  // absent: nothing to refuse
  deletePropList(list);
  // In place, a longer canonical text is not written past the value.
  char shortValue[] = "Y";
  // "Y" occupies two bytes and "yes" needs four, so the answer is accepted but left as it is.
  // "TRUE" occupies five and is overwritten.
  EXPECT_EQ(validateProp("installCertificate", shortValue), 1);
  EXPECT_STREQ(shortValue, "Y");
  char longValue[] = "TRUE";
  EXPECT_EQ(validateProp("installCertificate", longValue), 1);
  EXPECT_STREQ(longValue, "yes");
}

TEST(BoolValueTest, RecognisedAnswers) {
  char out[8];
  struct Case {
    const char *text;
    int result;
    const char *chosen;
  } cases[] = {{"false", 0, "off"}, {"NO", 0, "off"}, {"O", 0, "off"}, {"o", 0, "off"},
               {"n", 1, nullptr},   {"True", 0, "on"}, {"yes", 0, "on"}, {"Y", 0, "on"},
               {"ye", 1, nullptr},  {"", 1, nullptr},  {"yess", 1, nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // The marker is set again for each row, so an unrecognised text can be seen to leave the
    // output untouched.
    strcpy(out, "-");
    EXPECT_EQ(get_bool_value(out, c.text, "on", "off"), c.result);
    EXPECT_STREQ(out, c.chosen != nullptr ? c.chosen : "-");
  }
  EXPECT_EQ(get_bool_value(nullptr, "y", "on", "off"), 1);
}

// A percent sign needs two more characters, with hex letters in upper case. Blanks pass, but tabs
// and bytes from 0x80 up do not. Null is refused while an empty string is accepted.
TEST(DecodableTest, PrintableAsciiWithUpperCaseEscapes) {
  EXPECT_EQ(decodable("a%2Fb"), 1);
  EXPECT_EQ(decodable("a%2fb"), 0);
  EXPECT_EQ(decodable("ab%2"), 0);
  EXPECT_EQ(decodable("ab%"), 0);
  EXPECT_EQ(decodable("a b+c~"), 1);
  EXPECT_EQ(decodable("\x80"), 0);
  EXPECT_EQ(decodable("tab\t"), 0);
  EXPECT_EQ(decodable(nullptr), 0);
  EXPECT_EQ(decodable(""), 1);
}

// Trimming works on whole characters, not bytes. U+10020 cut to 16 bits would be 0x0020, a blank,
// and would wrongly vanish. Malformed bytes are kept, yet ordinary blanks around them still go.
TEST(TrimTest, TrimStringKeepsWhatIsNotWhiteSpace) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\t\r\n x \v\f", "x"},
      {"", ""},
      {"   ", ""},
      {"\xE3\x80\x80wide\xE3\x80\x80", "wide"},              // ideographic spaces
      {" \xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},           // beyond 16 bits: kept whole
      {"\xF0\x90\x80\xA0", "\xF0\x90\x80\xA0"},             // U+10020 is not U+0020
      {" \xFF\xFE bad ", "\xFF\xFE bad"},                    // not UTF-8: kept
      {"\xC3 x", "\xC3 x"},                                 // a cut sequence is kept
      {"\xE2\x80\x83", ""},                                 // em space alone
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    std::string buffer = c.in;
    trimString(&buffer[0]);
    // The string object keeps its old size after the trim in place, so the comparison goes by the
    // terminating zero.
    EXPECT_STREQ(buffer.c_str(), c.out);
  }
  trimString(nullptr);
}

// The set is applied to both ends in any order until a character outside it appears, here v and e;
// the quote in the middle stays. A null set removes nothing.
TEST(TrimTest, TrimAnyOfRemovesEveryEndCharacterOfTheSet) {
  char text[] = "\"\" \tva\"lue\t \"";
  trim_any_of(text, "\" \t");
  EXPECT_STREQ(text, "va\"lue");
  char all[] = "\"\"\"";
  trim_any_of(all, "\"");
  EXPECT_STREQ(all, "");
  char untouched[] = "abc";
  trim_any_of(untouched, nullptr);
  EXPECT_STREQ(untouched, "abc");
}

// These are the limits that validateProp shows for scanGroup above: 1 to 120 characters.
TEST(ScanGroupTest, LengthAndCharacters) {
  EXPECT_EQ(isValidScanGroup(std::string(120, 'a').c_str()), 1);
  EXPECT_EQ(isValidScanGroup(std::string(121, 'a').c_str()), 0);
  for (const char *bad : {"a#", "a&", "a;", "a<", "a>"}) EXPECT_EQ(isValidScanGroup(bad), 0) << bad;
  EXPECT_EQ(isValidScanGroup(""), 0);
  EXPECT_EQ(isValidScanGroup(nullptr), 0);
}

}  // namespace

namespace {

TEST(TrimTest, OperatingSystemTextIsTrimmedInItsCodeSet) {
  // The code set is global, so it is saved and put back for later tests. The checks between are
  // EXPECT, not ASSERT, so that a failure still reaches the restore.
  lqs_cs_t saved = default_codeset;
  default_codeset = utf8_cs;
  char text[] = "  \xC3\xA9 x\t ";
  trimEBCDICString(text);
  EXPECT_STREQ(text, "\xC3\xA9 x");
  char blank[] = " \t ";
  trimEBCDICString(blank);
  EXPECT_STREQ(blank, "");
  default_codeset = saved;
}

// Valid numbers run from 1 to QORAGT_TABLE_SIZE - 1; others return the caller's fallback. The text
// comes back unformatted, with its %1$s insert still in place.
TEST(AgentTexts, DefaultTextsComeFromTheAgentTable) {
  EXPECT_STREQ(agentDefaultText(70, "fallback"),
               "XEBOL065E Not matching double quotes were found for key. %1$s. This is an error.\n");
  EXPECT_STREQ(agentDefaultText(0, "fallback"), "fallback");  // entry 0 is the catalogue's name
  EXPECT_STREQ(agentDefaultText(QORAGT_TABLE_SIZE, "fallback"), "fallback");
  EXPECT_STREQ(agentDefaultText(-1, "fallback"), "fallback");
}

}  // namespace
