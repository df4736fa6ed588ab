// Tests of levels, the marker list of logging calls, typed properties and message binding.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_i18msg.h"
#include "vexra/src/vxr_toolkit.h"

namespace {

// Checks how a logging call's variable arguments become an event, and how the event's properties
// and message are then read back as text. The marker tests build events through makeEvent and need
// the toolkit open, which their fixture does; the tests after them work on maps, messages and
// parameters directly. Results that the caller must free pass through this helper, which turns a
// null into "<null>" so that it can be compared and shown in a failure.
std::string take(char *text) {
  std::string s = text != nullptr ? text : "<null>";
  NysMemoryFree(text);
  return s;
}

// The variable arguments are markers, with their values where they take one, and a 0 ends the
// list. Leaving out the 0 would let the reader run past the arguments.
VxrEvent *makeEvent(std::int32_t level, ...) {
  va_list args;
  va_start(args, level);
  VxrEvent *event = VxrVaAllocEvent(level, nullptr, 0, 0, "fmt", args);
  va_end(args);
  return event;
}

// An event without message parameters may have no list at all, which counts as zero.
std::int32_t parmCount(VxrEvent *event) {
  return event->msg->parms != nullptr ? event->msg->parms->count : 0;
}

// A leading number is taken and the rest ignored, so "-20x" gives -20, and an empty or blank text
// gives 0. Names match in either case, but not behind blanks: " 12" is read while "  warn" gives
// -9999, the answer for a text that is not recognised.
TEST(Levels, TextTable) {
  struct {
    const char *text;
    std::int32_t level;
  } cases[] = {
      {nullptr, -9999}, {"", 0},          {"  ", 0},         {" 12", 12},      {"3500", 3500},
      {"-20x", -20},    {"x", -9999},     {"  warn", -9999}, {"Warning", 5000}, {"fatal", 7000},
      {"ERROR", 6000},  {"info", 4000},   {"min", 3000},     {"DEBUG_MIN", 3000}, {"mid", 2000},
      {"debug_mid", 2000}, {"debug_max", 1000}, {"MAX", 1000}, {"all", 0},     {"off", 9999},
      {"DEBUG", -9999}, {"+", -9999},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "NULL");
    EXPECT_EQ(VxrGetLevelFromString(c.text), c.level);
  }
}

class MarkerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VxrOpenToolkit(nullptr), 1); }
  void TearDown() override { VxrCloseToolkit(); }
};

TEST_F(MarkerTest, ValuesGoToTheMessageOrUnderAKeyToTheProperties) {
  // Without a key before it, the integer 5 becomes message parameter 0 and no property map is
  // made.
  VxrEvent *event = makeEvent(3000, 502, 5, 0);
  ASSERT_EQ(parmCount(event), 1);
  EXPECT_EQ(VxrParmListGetIndex(event->msg->parms, 0)->value.i, 5);
  EXPECT_EQ(event->props, nullptr);
  VxrFreeEvent(event);

  // Each 201 names the property that takes the next value, so none of these values reaches the
  // message. The value 2 behind marker 501 reads back as "false", and 2.5 as "2.500000" with six
  // decimals.
  event = makeEvent(3000, 201, "k", 502, 5, 201, "b", 501, 2, 201, "s", 507, "text", 201, "d", 505,
                    2.5, 0);
  EXPECT_EQ(parmCount(event), 0);
  EXPECT_EQ(take(VxrGetEventProp(event, "k", nullptr)), "5");
  EXPECT_EQ(take(VxrGetEventProp(event, "b", nullptr)), "false");
  EXPECT_EQ(take(VxrGetEventProp(event, "s", nullptr)), "text");
  EXPECT_EQ(take(VxrGetEventProp(event, "d", nullptr)), "2.500000");
  VxrFreeEvent(event);
}

TEST_F(MarkerTest, LevelMarkersSetTheLevelAndDropAPendingKey) {
  VxrEvent *event = makeEvent(3000, 5000, 0);
  EXPECT_EQ(event->level, 5000);
  VxrFreeEvent(event);
  // The level marker arrives while "k" still waits for a value, so the key is forgotten and the
  // property never appears.
  event = makeEvent(3000, 201, "k", 6000, 0);
  EXPECT_EQ(event->level, 6000);
  // Starts at 1 so that the check below proves the lookup cleared it.
  unsigned char found = 1;
  EXPECT_EQ(VxrGetEventProp(event, "k", &found), nullptr);
  EXPECT_EQ(found, 0);
  VxrFreeEvent(event);
  // A key with nothing after it leaves a map that exists but is empty.
  event = makeEvent(3000, 201, "k", 0);
  ASSERT_NE(event->props, nullptr);
  EXPECT_EQ(event->props->first, nullptr);
  VxrFreeEvent(event);
}

TEST_F(MarkerTest, ABadMarkerStopsTheListWithMessage71) {
  testing::internal::CaptureStdout();
  // 777 is no known marker: the parameter before it is kept, and reading stops there, so the 5 is
  // not taken.
  VxrEvent *event = makeEvent(3000, 502, 1, 777, 5, 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(parmCount(event), 1);
  EXPECT_NE(out.find("VXRBC0071W"), std::string::npos) << out;
  VxrFreeEvent(event);
}

TEST_F(MarkerTest, AtMostSixtyThreeItemsAreTaken) {
// Each use expands to two arguments, a marker and its value, and so adds one item to the call.
#define I502 502, 1
#define I8 I502, I502, I502, I502, I502, I502, I502, I502
  testing::internal::CaptureStdout();
  // Seven groups of eight and seven single items make 63, which fit without a warning.
  VxrEvent *full = makeEvent(3000, I8, I8, I8, I8, I8, I8, I8, I502, I502, I502, I502, I502, I502,
                             I502, 0);
  std::string quiet = testing::internal::GetCapturedStdout();
  EXPECT_EQ(parmCount(full), 63);
  EXPECT_EQ(quiet, "");
  testing::internal::CaptureStdout();
  // Eight groups of eight make 64 items, so the last one is dropped and the warning is printed.
  VxrEvent *over = makeEvent(3000, I8, I8, I8, I8, I8, I8, I8, I8, 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(parmCount(over), 63);
  EXPECT_NE(out.find("VXRBC0070W"), std::string::npos) << out;
  VxrFreeEvent(full);
  VxrFreeEvent(over);
#undef I8
#undef I502
}

// The map's keys and values in order, as the XML formatter walks them.
std::string mapText(VxrStringToStringMap *map) {
  std::string text;
  // A null map gives an empty text, so events without properties can be compared as well.
  for (auto node = map != nullptr ? map->first : nullptr; node != nullptr; node = node->next)
    text += std::string(node->key) + "=" + node->value + ";";
  return text;
}

// The line number counts only together with a file: in the case with a function alone, -12 is
// passed but no line property appears. The place's entries follow those that the markers made, in
// the order file, line, function.
TEST_F(MarkerTest, ASourcePlaceReadsTheSameBeforeAndAfterItJoinsTheMap) {
  struct {
    const char *file;
    const char *function;
    bool keyed;  // the markers already made a map
    const char *map;
  } cases[] = {
      {"a.cpp", "run", false, "vxr_prop_srcfile=a.cpp;vxr_prop_srcline=-12;vxr_prop_srcfunction=run;"},
      {"a.cpp", nullptr, false, "vxr_prop_srcfile=a.cpp;vxr_prop_srcline=-12;"},
      {nullptr, "run", false, "vxr_prop_srcfunction=run;"},
      {"a.cpp", "run", true,
       "k=v;vxr_prop_srcfile=a.cpp;vxr_prop_srcline=-12;vxr_prop_srcfunction=run;"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.map);
    VxrEvent *event = c.keyed ? makeEvent(3000, 201, "k", 507, "v", 0) : makeEvent(3000, 0);
    vxrSetEventSourcePlace(event, c.file, -12, c.function);
    // Building a string from a null pointer is undefined, so nulls are compared first.
    auto same = [](const char *a, const char *b) {
      return (a == nullptr && b == nullptr) || (a && b && std::string(a) == b);
    };
    // These peeks come before the map is walked, so they test the place as the call left it;
    // moving them below the walk would lose that.
    EXPECT_TRUE(same(vxrPeekEventProp(event, "vxr_prop_srcfile"), c.file));
    EXPECT_TRUE(same(vxrPeekEventProp(event, "vxr_prop_srcline"), c.file ? "-12" : nullptr));
    EXPECT_TRUE(same(vxrPeekEventProp(event, "vxr_prop_srcfunction"), c.function));
    EXPECT_EQ(vxrPeekEventProp(event, "other"), nullptr);
    unsigned char found = 0;
    EXPECT_EQ(VxrGetEventPropInt(event, "vxr_prop_srcline", &found), c.file ? -12 : 0);
    EXPECT_EQ(found, c.file ? 1 : 0);
    EXPECT_EQ(mapText(event->props), c.map);
    VxrFreeEvent(event);
  }
  // Covers one and two digits, a sign and both limits. INT32_MIN is the delicate one, since its
  // positive counterpart does not fit in 32 bits.
  for (std::int32_t line : {0, 9, 10, -7, INT32_MAX, INT32_MIN}) {
    VxrEvent *event = makeEvent(3000, 0);
    vxrSetEventSourcePlace(event, "f", line, nullptr);
    EXPECT_EQ(std::string(vxrPeekEventProp(event, "vxr_prop_srcline")), std::to_string(line));
    VxrFreeEvent(event);
  }
  // A property set later under a source key replaces the call's text, in its place.
  VxrEvent *event = makeEvent(3000, 0);
  vxrSetEventSourcePlace(event, "a.cpp", 7, "run");
  VxrSetEventProp(event, "vxr_prop_srcfile", "b.cpp");
  VxrSetEventProp(event, "x", "y");
  // The replaced file keeps its first position, while the new key x goes to the end.
  EXPECT_EQ(mapText(event->props),
            "vxr_prop_srcfile=b.cpp;vxr_prop_srcline=7;vxr_prop_srcfunction=run;x=y;");
  EXPECT_STREQ(vxrPeekEventProp(event, "vxr_prop_srcfile"), "b.cpp");
  VxrFreeEvent(event);
}

TEST(TypedProperties, ConvertersAndTextForms) {
  VxrStringToStringMap *map = vxrIntlAllocStringToStringMap();
  unsigned char found = 0;
  VxrSetMapProp(map, "t", "TRUE");
  EXPECT_EQ(VxrGetMapPropBool(map, "t", &found), 1);
  EXPECT_EQ(found, 1);
  // Only found tells a text that is no boolean from a real false, as both return 0.
  VxrSetMapProp(map, "y", "yes");
  EXPECT_EQ(VxrGetMapPropBool(map, "y", &found), 0);
  EXPECT_EQ(found, 0);
  // Reading is decimal and stops at the x, so the leading 0 counts as a number found. In the same
  // way " 12abc" gives 12.
  VxrSetMapProp(map, "h", "0x10");
  EXPECT_EQ(VxrGetMapPropInt(map, "h", &found), 0);
  EXPECT_EQ(found, 1);
  VxrSetMapProp(map, "n", " 12abc");
  EXPECT_EQ(VxrGetMapPropLong(map, "n", &found), 12);
  // An empty text is a valid character, the terminating zero, but holds no digits and so is not
  // found as an integer.
  VxrSetMapProp(map, "e", "");
  EXPECT_EQ(VxrGetMapPropChar(map, "e", &found), '\0');
  EXPECT_EQ(found, 1);
  EXPECT_EQ(VxrGetMapPropInt(map, "e", &found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(VxrGetMapPropDouble(map, "absent", &found), 0.0);
  EXPECT_EQ(found, 0);
  VxrSetMapPropFloat(map, "f", 1.25f);
  EXPECT_EQ(take(VxrGetMapProp(map, "f", nullptr)), "1.250000");
  VxrSetMapPropInt(map, "i", -42);
  EXPECT_EQ(take(VxrGetMapProp(map, "i", nullptr)), "-42");
  VxrSetMapPropChar(map, "c", 'q');
  EXPECT_EQ(take(VxrGetMapProp(map, "c", nullptr)), "q");
  VxrSetMapPropBool(map, "b", 1);
  EXPECT_EQ(take(VxrGetMapProp(map, "b", nullptr)), "true");
  EXPECT_EQ(VxrSetMapProp(nullptr, "k", "v"), 0);
  EXPECT_EQ(VxrGetMapProp(nullptr, "k", &found), nullptr);
  vxrIntlFreeStringToStringMap(map);
}

TEST(Utilities, JoinAndTokenizer) {
  // A null text is skipped together with its separator, so three texts with a null in the middle
  // join to "a, b".
  const char *texts[] = {"a", nullptr, "b"};
  EXPECT_EQ(take(VxrStrACat(3, texts, ", ")), "a, b");
  EXPECT_EQ(take(VxrStrACat(2, texts, nullptr)), "a");
  const char *none[] = {nullptr};
  EXPECT_EQ(take(VxrStrACat(1, none, "-")), "");
  std::string tokens;
  // The iterator is a value that each step replaces. Runs of delimiters count as one, and those at
  // either end give no empty tokens.
  for (VxrStrTok it = VxrStrTokIterator(" \tone  two\nthree ", " \t\n"); VxrStrTokIterHasNext(it);
       it = VxrStrTokIterNext(it))
    tokens += take(VxrStrTokIterGet(it)) + "|";
  EXPECT_EQ(tokens, "one|two|three|");
  EXPECT_FALSE(VxrStrTokIterHasNext(VxrStrTokIterator("   ", " ")));
  tokens.clear();
  // With null delimiters each character is a token of its own.
  for (VxrStrTok it = VxrStrTokIterator("ab", nullptr); VxrStrTokIterHasNext(it); it = VxrStrTokIterNext(it))
    tokens += take(VxrStrTokIterGet(it)) + "|";
  EXPECT_EQ(tokens, "a|b|");
}

TEST(Binding, PositionalParametersAndFallbacks) {
  VxrI18Msg *message = vxrIntlAllocI18Msg(nullptr, 0, 0, "disk %1$s is %2$d%% full");
  vxrIntlAddI18MsgParmString(message, "/var");
  vxrIntlAddI18MsgParmInt(message, 93);
  EXPECT_EQ(take(vxrIntlBindI18Msg(message)), "disk /var is 93% full");
  // The copy is used after the original is freed, so it must own its parameters and text.
  VxrI18Msg *copy = vxrIntlCopyI18Msg(message);
  vxrIntlFreeI18Msg(message);
  VxrSetI18MsgTxt(copy, "%2$d%% of %1$s used");
  EXPECT_EQ(take(vxrIntlBindI18Msg(copy)), "93% of /var used");
  // More arguments than parameters, and a catalogue that cannot be found: the default text.
  VxrSetI18MsgTxt(copy, "%3$s and %1$s");
  VxrSetI18MsgCat(copy, "no_such_catalogue");
  EXPECT_EQ(take(vxrIntlBindI18Msg(copy)), "%3$s and %1$s");
  // A conversion that does not fit its parameter never reads the number as a pointer.
  VxrSetI18MsgTxt(copy, "%2$s at %1$s");
  EXPECT_EQ(take(vxrIntlBindI18Msg(copy)), "%2$s at %1$s");
  VxrSetI18MsgTxt(copy, "%1$d");
  EXPECT_EQ(take(vxrIntlBindI18Msg(copy)), "%1$d");
  vxrIntlFreeI18Msg(copy);
}

// The default forms agree with the printf engine's "%d" and "%s".
TEST(Binding, DefaultFormsMatchTheEngine) {
  for (std::int32_t value : {0, -7, 42, INT32_MAX, INT32_MIN}) {
    for (std::uint32_t type : {VXR_PARM_INT, VXR_PARM_LONG}) {
      VxrParm p{};
      p.type = type;
      p.value.i = value;
      SCOPED_TRACE(value);
      EXPECT_EQ(take(vxrParmToUTF8Str(nullptr, &p)), take(vxrParmToUTF8Str("%d", &p)));
    }
  }
  // The percent signs in the third text show that a parameter's text is not itself read as a
  // format.
  for (const char *text : {"", "x", "caf\xc3\xa9 %d %s", "a\tb"}) {
    VxrParm p{};
    p.type = VXR_PARM_STRING;
    p.value.s = const_cast<char *>(text);
    SCOPED_TRACE(text);
    char *fast = vxrParmToUTF8Str(nullptr, &p);
    char *engine = vxrParmToUTF8Str("%s", &p);
    // Compared before take, which would turn a null into ordinary text.
    EXPECT_EQ(fast == nullptr, engine == nullptr);
    EXPECT_EQ(take(fast), take(engine));
  }
}

// Formats that come back, alternate or fail to parse bind the same as fresh ones.
TEST(Binding, RepeatedAndAlternatingFormats) {
  VxrI18Msg *message = vxrIntlAllocI18Msg(nullptr, 0, 0, "%1$s=%2$d");
  vxrIntlAddI18MsgParmString(message, "n");
  vxrIntlAddI18MsgParmInt(message, 5);
  // The first format returns after a repeat, a different order and a mismatch, so a result kept
  // from an earlier bind would show up here. In the last case the width 5 pads the single digit
  // with four blanks.
  const struct {
    const char *format;
    const char *expected;
  } cases[] = {
      {"%1$s=%2$d", "n=5"}, {"%1$s=%2$d", "n=5"}, {"%2$d/%1$s", "5/n"}, {"%1$s=%2$d", "n=5"},
      {"%2$s", "%2$s"},     {"%1$s=%2$d", "n=5"}, {"%z", "%z"},         {"%2$5d|", "    5|"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    VxrSetI18MsgTxt(message, c.format);
    EXPECT_EQ(take(vxrIntlBindI18Msg(message)), c.expected);
  }
  vxrIntlFreeI18Msg(message);
}

TEST(Binding, OneParameterAsText) {
  VxrParm d{};
  d.type = VXR_PARM_DOUBLE;
  d.value.d = 2.5;
  EXPECT_EQ(take(vxrParmToUTF8Str(nullptr, &d)), "2.500000");
  VxrParm i{};
  i.type = VXR_PARM_INT;
  i.value.i = -7;
  EXPECT_EQ(take(vxrParmToUTF8Str(nullptr, &i)), "-7");
  VxrParm c{};
  c.type = VXR_PARM_CHAR;
  // A character parameter is held in the b member, not in i.
  c.value.b = 'z';
  EXPECT_EQ(take(vxrParmToUTF8Str(nullptr, &c)), "z");
}

TEST(Parms, CopyAndCompare) {
  VxrParm s{};
  s.type = VXR_PARM_STRING;
  s.value.s = const_cast<char *>("abc");
  VxrParm *copy = VxrCopyParm(&s);
  // The copy has a text of its own at another address, yet compares equal, because strings are
  // compared by content. Equality is 1 here, unlike strcmp.
  EXPECT_NE(copy->value.s, s.value.s);
  EXPECT_EQ(VxrCmpParms(copy, &s), 1);
  VxrParm i{};
  i.type = VXR_PARM_INT;
  // Parameters of different types are unequal. Two nulls are equal, but a null and a parameter are
  // not.
  EXPECT_EQ(VxrCmpParms(copy, &i), 0);
  EXPECT_EQ(VxrCmpParms(nullptr, nullptr), 1);
  EXPECT_EQ(VxrCmpParms(copy, nullptr), 0);
  VxrFreeParm(copy);
}

}  // namespace
