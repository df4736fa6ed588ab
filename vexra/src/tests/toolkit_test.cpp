// Tests of the toolkit: object lifetimes, class registry, configuration inheritance, listeners,
// the library's own messages, the console handler and the basic formatter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "testing/test_root.h"
#include "vexra/src/util/cxprocess.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_formatter.h"
#include "vexra/src/vxr_handler.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_props.h"
#include "vexra/src/vxr_toolkit.h"

namespace {

// Takes over a string the library allocated: copies it, then gives the block back through the
// library's own free. A null result becomes "<null>", because building a std::string from a null
// pointer is undefined; the comparison then fails with readable text.
std::string take(char *text) {
  std::string s = text != nullptr ? text : "<null>";
  NysMemoryFree(text);
  return s;
}

// Opens the toolkit without a properties file before each test and closes it afterwards, so every
// test starts with just the built-in classes. Classes a test registers last until the close, which
// is why several tests can register "counting" with different functions. A failed open in SetUp
// skips the test body.
class Toolkit : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VxrOpenToolkit(nullptr), 1); }
  void TearDown() override { VxrCloseToolkit(); }
};

// A handler class that counts its operations.
int g_closes = 0;
// Shared by several tests and not reset by the fixture, so a test that checks it sets it to 0
// first.
int g_records = 0;
void countingClose(VxrObject *) { ++g_closes; }
void countingProcess(VxrObject *, VxrEvent *) { ++g_records; }

// A logger class that counts how often "level" reaches it.
int g_levelChanges = 0;
// Counts, then passes the change on to the basic logger's own function, so a logger of this class
// still takes its settings like a basic logger.
void countingCfgChange(VxrObject *logger, const char *property) {
  if (std::string(property) == "level") ++g_levelChanges;
  VxrBasicLoggerFCfgChange(logger, property);
}

// A name identifies one object. Asking again with the same class adds a holder, while asking with
// another class gives null, a warning and no new holder.
TEST_F(Toolkit, SameNameSameObjectAndCountsOfHolders) {
  VxrObject *a = VxrGetObject("app.logger", "vxr_basiclogger");
  VxrObject *b = VxrGetObject("app.logger", "vxr_basiclogger");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // The two gets above account for 2; the third reference is the toolkit's own.
  EXPECT_EQ(vxrObjectRefCount(a), 3);
  testing::internal::CaptureStdout();
  EXPECT_EQ(VxrGetObject("app.logger", "vxr_consolehandler"), nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("VXRBC0061W Object 'app.logger' exists but is of class 'vxr_basiclogger' "
                     "instead of 'vxr_consolehandler' ."),
            std::string::npos)
      << out;
  EXPECT_EQ(vxrObjectRefCount(a), 3);
  VxrReleaseObject(a);
  VxrReleaseObject(b);
}

// Both failures are reported on the console. They differ in cause: the first name has no class
// given or configured, the second names a class that is not registered.
TEST_F(Toolkit, MissingAndUnknownClassesAreReported) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(VxrGetObject("no.class", nullptr), nullptr);
  EXPECT_EQ(VxrGetObject("bad.class", "vxr_nosuchclass"), nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("VXRBC0063W A class must be specified before object 'no.class'"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("VXRBC0062W Class 'vxr_nosuchclass' must be defined before object "
                     "'bad.class'"),
            std::string::npos)
      << out;
  // The failed request still left a configuration node behind under that name.
  EXPECT_EQ(VxrLogMgrHasCfg("no.class"), 1);
}

// Follows a handler through its whole life, using the default formatter's count to see when the
// handler takes and drops its reference.
TEST_F(Toolkit, ReleasingTheLastOutsideReferenceClosesAndDestroys) {
  g_closes = 0;
  VxrAddHandlerClass("counting", nullptr, nullptr, nullptr, nullptr, countingProcess, nullptr,
                     countingClose);
  VxrObject *formatter = VxrGetObject("vexra.defaultFormatter", nullptr);
  std::int32_t formatterRefs = vxrObjectRefCount(formatter);
  VxrObject *handler = VxrGetObject("h", "counting");
  // A handler with no formatterName holds the default formatter, which adds one reference to it.
  EXPECT_EQ(vxrObjectRefCount(formatter), formatterRefs + 1);
  VxrSetObjProp(handler, "marker", "old");
  // This leaves only the toolkit's own reference. That is the signal to close the handler, destroy
  // it and let go of its formatter.
  VxrReleaseObject(handler);
  EXPECT_EQ(g_closes, 1);
  EXPECT_EQ(vxrObjectRefCount(formatter), formatterRefs);
  handler = VxrGetObject("h", "counting");
  // Starts at 1 so that the 0 checked below must have been written by the call. The marker is gone
  // because the same name now belongs to a new object.
  unsigned char found = 1;
  EXPECT_EQ(VxrGetObjProp(handler, "marker", &found), nullptr);
  EXPECT_EQ(found, 0);
  VxrReleaseObject(handler);
  VxrReleaseObject(formatter);
}

// The logger's own node sets nothing, so its class comes from the top node and its level from the
// nodes above it.
TEST_F(Toolkit, NearerNodeWinsAndEveryLevelOfTheChainIsApplied) {
  g_levelChanges = 0;
  VxrAddLoggerClass("countinglogger", nullptr, nullptr, nullptr, countingCfgChange, nullptr);
  VxrObjCfg *top = VxrLogMgrGetCfg("agentLogger");
  VxrObjCfg *mid = VxrLogMgrGetCfg("agentLogger.agentTraceLogger");
  VxrSetObjCfgProp(top, "level", "INFO");
  VxrSetObjCfgProp(top, "className", "countinglogger");
  VxrSetObjCfgProp(mid, "level", "DEBUG_MAX");
  VxrObject *logger = VxrGetObject("agentLogger.agentTraceLogger.NETWORK", nullptr);
  ASSERT_NE(logger, nullptr);
  EXPECT_EQ(logger->level.load(), 1000);
  // Once for INFO from the top node and once for DEBUG_MAX from the middle one. The nearer node is
  // applied last, so the level ends at 1000, the value of DEBUG_MAX.
  EXPECT_EQ(g_levelChanges, 2);
  VxrReleaseObject(logger);
  VxrReleaseObjCfg(top);
  VxrReleaseObjCfg(mid);
}

// A node's parent is the nearest ancestor that exists when the node is registered, and it is not
// looked up again later. The order of the VxrLogMgrGetCfg calls therefore decides the inheritance
// chain.
TEST_F(Toolkit, ANodeRegisteredEarlyKeepsItsRecordedParent) {
  VxrObjCfg *top = VxrLogMgrGetCfg("agentLogger");
  // No node exists yet for agentLogger.agentTraceLogger, so the leaf skips that step and records
  // agentLogger.
  VxrObjCfg *leaf = VxrLogMgrGetCfg("agentLogger.agentTraceLogger.NETWORK");
  EXPECT_EQ(take(vxrLogMgrGetParentConfigName(leaf)), "agentLogger");
  VxrObjCfg *mid = VxrLogMgrGetCfg("agentLogger.agentTraceLogger");
  EXPECT_EQ(take(vxrLogMgrGetParentConfigName(mid)), "agentLogger");
  EXPECT_EQ(take(vxrLogMgrGetParentConfigName(leaf)), "agentLogger");
  VxrSetObjCfgProp(mid, "only", "mid");
  unsigned char found = 1;
  // The search goes from the leaf straight to agentLogger and passes by the middle node, so a
  // property set only there is not found.
  EXPECT_EQ(VxrGetInheritedObjCfgProp(leaf, "only", &found), nullptr);
  EXPECT_EQ(found, 0);
  // Neither "/" nor null is accepted as a node name, and the refused "/" leaves no node behind.
  EXPECT_EQ(VxrLogMgrGetCfg("/"), nullptr);
  EXPECT_EQ(VxrLogMgrGetCfg(nullptr), nullptr);
  EXPECT_EQ(VxrLogMgrHasCfg("/"), 0);
  VxrReleaseObjCfg(top);
  VxrReleaseObjCfg(leaf);
  VxrReleaseObjCfg(mid);
}

// Checks that setting listenerNames replaces the whole list, and that a name which would close a
// loop is refused with a message.
TEST_F(Toolkit, ListenerNamesReplaceAndCyclesAreRefused) {
  VxrObjCfg *a = VxrLogMgrGetCfg("a");
  VxrObjCfg *b = VxrLogMgrGetCfg("b");
  VxrSetObjCfgProp(a, "className", "vxr_basiclogger");
  VxrSetObjCfgProp(b, "className", "vxr_consolehandler");
  VxrSetObjCfgProp(b, "listenerNames", "a");
  testing::internal::CaptureStdout();
  VxrObject *logger = VxrGetObject("a", nullptr);
  // Names are separated by white space, here a tab. b's configuration already names a, so putting
  // b under a would make a loop; the next line tries the shortest loop, a under itself.
  VxrSetObjProp(logger, "listenerNames", "b\tb");
  VxrSetObjProp(logger, "listenerNames", "a");
  std::string out = testing::internal::GetCapturedStdout();
  // b listens to a, so a cannot listen to b; nor to itself.
  EXPECT_EQ(VxrGetListeners(logger), nullptr);
  EXPECT_NE(out.find("cannot listen"), std::string::npos) << out;
  VxrObject *handler = VxrGetObject("b", nullptr);
  // The refusal concerns a's list only; b keeps the listener its configuration gave it.
  ASSERT_NE(VxrGetListeners(handler), nullptr);
  VxrObject *c = VxrGetObject("c", "vxr_consolehandler");
  VxrObject *d = VxrGetObject("d", "vxr_consolehandler");
  VxrSetObjProp(c, "listenerNames", "d");
  // The second assignment drops d, so the list checked below has b as its single element.
  VxrSetObjProp(c, "listenerNames", "b");
  auto it = VxrGetListeners(c);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->element, handler);
  EXPECT_EQ(it->next, nullptr);
  for (VxrObject *o : {logger, handler, c, d}) VxrReleaseObject(o);
  VxrReleaseObjCfg(a);
  VxrReleaseObjCfg(b);
}

// The description is kept per class: setting it through one logger changes what the other one
// returns. The logging switch is kept per object.
TEST_F(Toolkit, DescriptionsBelongToTheClassAndLoggingSwitches) {
  VxrObject *one = VxrGetObject("one", "vxr_basiclogger");
  VxrObject *two = VxrGetObject("two", "vxr_basiclogger");
  EXPECT_EQ(take(VxrGetObjectDesc(two)), "Logger for basic messages");
  VxrSetObjProp(one, "description", "changed");
  // With a catalogue that cannot be found, the plain description text is still what comes back.
  VxrSetObjProp(one, "descriptionFile", "no_such_catalogue");
  EXPECT_EQ(take(VxrGetObjectDesc(two)), "changed");
  // An unknown word leaves the switch as it was. The known words are accepted in any of the letter
  // cases tried here, "OFF" and "True".
  VxrSetObjProp(one, "logging", "maybe");
  EXPECT_EQ(VxrIsObjectEnabled(one), 1);
  VxrSetObjProp(one, "logging", "OFF");
  EXPECT_EQ(VxrIsObjectEnabled(one), 0);
  // A switched-off logger refuses a record however high its level.
  EXPECT_EQ(VxrIsLoggable(one, 9999), 0);
  VxrSetObjProp(one, "logging", "True");
  EXPECT_EQ(VxrIsObjectEnabled(one), 1);
  VxrReleaseObject(one);
  VxrReleaseObject(two);
}

// The first registration of a name wins: the class keeps its built-in process function, and the
// list of handler classes gains no second entry.
TEST_F(Toolkit, RegisteringABuiltInNameAgainIsIgnored) {
  VxrAddHandlerClass("vxr_consolehandler", nullptr, nullptr, nullptr, nullptr, countingProcess,
                     nullptr, nullptr);
  EXPECT_EQ(vxrToolkitGetClassDef("vxr_consolehandler")->FProcess, VxrConsoleHandlerFProcess);
  int handlers = 0;
  for (auto it = VxrGetHandlerClasses(); it != nullptr; it = it->next) ++handlers;
  EXPECT_EQ(handlers, 3);  // console, file and multi-process file handler
}

// The level filters warnings, errors and debug records, but messages get through even when the
// level is ERROR.
TEST_F(Toolkit, LevelsDecideAndMessagesPassEveryLevel) {
  g_records = 0;
  VxrAddHandlerClass("counting", nullptr, nullptr, nullptr, nullptr, countingProcess, nullptr,
                     nullptr);
  VxrObject *logger = VxrGetObject("lv", "vxr_basiclogger");
  VxrObject *handler = VxrGetObject("lv.h", "counting");
  VxrAddListener(logger, handler);
  VxrSetObjProp(logger, "level", "ERROR");
  VxrLogWarn(logger, "cat", 1, 1, "warn", 0);
  EXPECT_EQ(g_records, 0);
  VxrLogMsg(logger, "cat", 1, 1, "msg", 0);
  VxrLogError(logger, "cat", 1, 1, "err", 0);
  VxrLogDebugMax(logger, "f.c", "fn", 1, "trace", 0);
  // The message and the error; the warning and the trace were below ERROR.
  EXPECT_EQ(g_records, 2);
  // An unknown level word does not leave ERROR in force: the debug call that was dropped above is
  // now taken, which brings the count to 3.
  VxrSetObjProp(logger, "level", "nonsense");
  VxrLogDebugMax(logger, "f.c", "fn", 1, "trace", 0);
  EXPECT_EQ(g_records, 3);
  VxrReleaseObject(handler);
  VxrReleaseObject(logger);
}

// The calls test the level where they are made: the logger expression runs once, a record the
// logger does not take leaves its arguments unevaluated, and the functions stay callable by address.
TEST_F(Toolkit, CallsTestTheLevelInPlaceAndEvaluateTheLoggerOnce) {
  g_records = 0;
  VxrAddHandlerClass("counting", nullptr, nullptr, nullptr, nullptr, countingProcess, nullptr,
                     nullptr);
  VxrObject *logger = VxrGetObject("gate", "vxr_basiclogger");
  VxrObject *handler = VxrGetObject("gate.h", "counting");
  VxrAddListener(logger, handler);
  VxrSetObjProp(logger, "level", "WARN");
  int loggerRuns = 0;
  int argumentRuns = 0;
  // The two lambdas count their own runs, which shows how often each call evaluates its logger and
  // its arguments.
  auto next = [&] {
    ++loggerRuns;
    return logger;
  };
  auto line = [&] { return ++argumentRuns; };
  VxrLogDebugMin(next(), "f.c", "fn", line(), "off", 0);
  VxrLogInfo(next(), "cat", 1, line(), "off", 0);
  EXPECT_EQ(loggerRuns, 2);
  EXPECT_EQ(argumentRuns, 0);
  EXPECT_EQ(g_records, 0);
  // Left without braces on purpose for the check: if a call expanded to more than one statement,
  // the else would no longer belong to this if.
  if (loggerRuns == 2)
    VxrLogError(next(), "cat", 1, line(), "on", 0);
  else
    ADD_FAILURE() << "the call is one statement";
  VxrLogText(next(), "on", 0);
  // Two refused calls and two taken ones each evaluated the logger once. Only VxrLogError both
  // used line() and was taken, so the arguments ran once.
  EXPECT_EQ(loggerRuns, 4);
  EXPECT_EQ(argumentRuns, 1);
  EXPECT_EQ(g_records, 2);
  // A function-like macro expands only when its name is followed by an opening parenthesis, so
  // this takes the address of the real function. The parenthesised VxrLogWarn below gets past its
  // macro in the same way.
  void (*viaAddress)(VxrObject *, const char *, const char *, std::int32_t, const char *, ...) =
      &VxrLogDebugMax;
  // The function tests the level itself too: at WARN this record is dropped, so the count of 4
  // below comes from the 2 before plus the two "on" calls.
  viaAddress(logger, "f.c", "fn", 1, "off", 0);
  VxrSetObjProp(logger, "level", "DEBUG_MAX");
  viaAddress(logger, "f.c", "fn", 1, "on", 0);
  (VxrLogWarn)(logger, "cat", 1, 1, "on", 0);
  EXPECT_EQ(g_records, 4);
  // A null logger is accepted and simply yields no record.
  VxrLogMsg(static_cast<VxrObject *>(nullptr), "cat", 1, 1, "none", 0);
  EXPECT_EQ(g_records, 4);
  VxrReleaseObject(handler);
  VxrReleaseObject(logger);
}

// Every listener gets the record, however many there are.
TEST_F(Toolkit, ARecordReachesEachOfManyListeners) {
  VxrAddHandlerClass("counting", nullptr, nullptr, nullptr, nullptr, countingProcess, nullptr,
                     nullptr);
  VxrObject *logger = VxrGetObject("many", "vxr_basiclogger");
  std::vector<VxrObject *> handlers;
  for (int count : {1, 8, 9, 20}) {
    SCOPED_TRACE(count);
    // Handlers stay attached from round to round, so each round adds only the difference: 1, then
    // 7, 1 and 11.
    while (static_cast<int>(handlers.size()) < count) {
      std::string name = "many.h" + std::to_string(handlers.size());
      handlers.push_back(VxrGetObject(name.c_str(), "counting"));
      VxrAddListener(logger, handlers.back());
    }
    g_records = 0;
    VxrLogText(logger, "one", 0);
    EXPECT_EQ(g_records, count);
  }
  for (VxrObject *handler : handlers) VxrReleaseObject(handler);
  VxrReleaseObject(logger);
}

TEST_F(Toolkit, ConsoleWritesBasicLinesAndLoggersWithoutListenersAreReported) {
  // Fixes the zone so that the "+00:00" expected below does not depend on the machine. Setting TZ
  // alone is not enough, because the library keeps the zone it last read.
  setenv("TZ", "UTC0", 1);
  CxSystemReloadTimeZone();
  VxrObject *logger = VxrGetObject("console.user", "vxr_basiclogger");
  VxrObject *console = VxrGetObject("vexra.defaultConsole", nullptr);
  testing::internal::CaptureStdout();
  // No listener is attached yet, so this record is lost and the logger is reported instead. The
  // same call after VxrAddListener is the one that prints the line.
  VxrLogDebugMin(logger, "main.c", "run", 42, "value %1$d of %2$s", 502, 7, 507, "x", 201,
                 "component", 507, "core", 0);
  VxrAddListener(logger, console);
  VxrLogDebugMin(logger, "main.c", "run", 42, "value %1$d of %2$s", 502, 7, 507, "x", 201,
                 "component", 507, "core", 0);
  VxrLogText(logger, "no source", 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("VXRLG01E No listeners are registered with the logger console.user.\n"),
            std::string::npos)
      << out;
  // The values 7 and "x" fill the placeholders, while the component's value "core" goes between
  // the line number and the message text.
  EXPECT_NE(out.find("+00:00 main.c run 42 core value 7 of x\n"), std::string::npos) << out;
  // Parts that were not given are left out together with their separators, so the text follows the
  // date directly.
  EXPECT_NE(out.find("+00:00 no source\n"), std::string::npos) << out;
  VxrReleaseObject(console);
  VxrReleaseObject(logger);
}

TEST_F(Toolkit, TheErrorLoggerWithoutListenersDoesNotReportItselfForever) {
  VxrObject *errors = VxrGetObject("vexra.errorLogger", nullptr);
  VxrObject *console = VxrGetObject("vexra.defaultConsole", nullptr);
  // Takes away the listener that prints the library's own messages. The report about the unknown
  // class then has nowhere to go, and reporting that through the same logger would never end.
  VxrRemListener(errors, console);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(VxrGetObject("x", "vxr_nosuchclass"), nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  // The complaint about the missing listener goes to stderr, and nothing reaches stdout.
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("VXRLG01E No listeners are registered with the logger vexra.errorLogger."),
            std::string::npos)
      << err;
  VxrReleaseObject(console);
  VxrReleaseObject(errors);
}

TEST_F(Toolkit, LongConsoleRecordsAreCut) {
  VxrObject *logger = VxrGetObject("long", "vxr_basiclogger");
  VxrObject *console = VxrGetObject("long.console", "vxr_consolehandler");
  VxrAddListener(logger, console);
  std::string text(5000, 'y');
  testing::internal::CaptureStdout();
  VxrLogText(logger, text.c_str(), 0);
  std::string out = testing::internal::GetCapturedStdout();
  // The limit covers the whole output and not only the text: the date in front uses up part of the
  // 4094 characters, so fewer of the 5000 letters appear.
  EXPECT_EQ(out.size(), 4094u);
  VxrReleaseObject(console);
  VxrReleaseObject(logger);
}

// In a POSIX TZ string the sign is the reverse of the printed offset: "IST-5:30" lies east of UTC,
// so 12:03 becomes 17:33+05:30. The date is in July, so CET and EST show their summer offsets,
// +02:00 and -04:00.
TEST(Dates, ZoneOffsetsAndTheConfiguredFormat) {
  struct {
    const char *tz;
    const char *expected;
  } cases[] = {
      {"UTC0", "2007-07-23 12:03:07.250+00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2007-07-23 14:03:07.250+02:00"},
      {"EST5EDT,M3.2.0,M11.1.0", "2007-07-23 08:03:07.250-04:00"},
      {"IST-5:30", "2007-07-23 17:33:07.250+05:30"},
  };
  const std::int64_t millis = 1185192187250LL;  // 2007-07-23 12:03:07.250 UTC
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    CxSystemReloadTimeZone();
    EXPECT_EQ(take(VxrBasicFormatterFormatDate(nullptr, millis)), c.expected);
  }
  // Records of one second share its text; the next second and times before 1970 have their own.
  setenv("TZ", "UTC0", 1);
  CxSystemReloadTimeZone();
  const struct {
    std::int64_t millis;
    const char *expected;
  } seconds[] = {
      {1185192187000LL, "2007-07-23 12:03:07.000+00:00"},
      {1185192187999LL, "2007-07-23 12:03:07.999+00:00"},
      {1185192188000LL, "2007-07-23 12:03:08.000+00:00"},
      {1185192187042LL, "2007-07-23 12:03:07.042+00:00"},
      {-1LL, "1969-12-31 23:59:59.999+00:00"},
      {-1000LL, "1969-12-31 23:59:59.000+00:00"},
  };
  // The order matters: 187042 comes after 188000, so text kept for the later second must not be
  // reused. Before 1970 the split has to round down: -1 ms is second -1 with 999 ms, not second 0
  // with a negative rest.
  for (const auto &c : seconds)
    EXPECT_EQ(take(VxrBasicFormatterFormatDate(nullptr, c.millis)), c.expected);
  setenv("TZ", "IST-5:30", 1);
  CxSystemReloadTimeZone();
  // The zone is read again when the toolkit opens, when an object is configured and when the
  // properties are read again, not for every record.
  setenv("TZ", "UTC0", 1);
  // TZ already says UTC, yet the Indian offset is still printed, because nothing has made the
  // library read the zone again.
  EXPECT_EQ(take(VxrBasicFormatterFormatDate(nullptr, millis)), "2007-07-23 17:33:07.250+05:30");
  ASSERT_EQ(VxrOpenToolkit(nullptr), 1);
  EXPECT_EQ(take(VxrBasicFormatterFormatDate(nullptr, millis)), "2007-07-23 12:03:07.250+00:00");
  setenv("TZ", "IST-5:30", 1);
  VxrObject *formatter = VxrGetObject("dated", "vxr_basicformatter");
  // Configuring this formatter picks up the TZ set just before, so 12:03 UTC gives hour 17.
  VxrSetObjProp(formatter, "dateTimeFormat", "%Y/%m/%d %H");
  EXPECT_EQ(take(VxrBasicFormatterFormatDate(formatter, millis)), "2007/07/23 17");
  setenv("TZ", "UTC0", 1);
  std::string props = qor::test::rootFile("/etc/reload.properties");
  qor::test::writeFile(props, "other.level=WARN\n");
  // The file's one property has nothing to do with the formatter; reading any file is enough to
  // refresh the zone, and the hour goes back to 12.
  ASSERT_EQ(VxrLogMgrReadProps(props.c_str()), 1);
  EXPECT_EQ(take(VxrBasicFormatterFormatDate(formatter, millis)), "2007/07/23 12");
  VxrReleaseObject(formatter);
  VxrCloseToolkit();
}

// A failed open leaves the toolkit closed but usable for a later open, and each successful open
// registers the built-in classes afresh.
TEST(ToolkitLife, UnreadablePropertiesLeaveItClosedAndReopeningRegistersClassesAgain) {
  testing::internal::CaptureStderr();
  std::string missing = qor::test::root() + "/etc/missing.properties";
  EXPECT_EQ(VxrOpenToolkit(missing.c_str()), 0);
  // The toolkit did not open, so the message comes out on stderr and not through a logger.
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("VXR0051E The log manager could not read the properties file " + missing),
            std::string::npos)
      << err;
  EXPECT_EQ(vxrToolkitIsOpen(), 0);
  ASSERT_EQ(VxrOpenToolkit(nullptr), 1);
  // Opening an open toolkit also answers 1. The single close that follows is enough: the internal
  // message after it prints nothing on stdout.
  EXPECT_EQ(VxrOpenToolkit(nullptr), 1);
  VxrCloseToolkit();
  testing::internal::CaptureStdout();
  vxrIntlLogVA(6000, 20, "VXRBC0020E Out of memory.", 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(VxrOpenToolkit(nullptr), 1);
  // All ten built-in classes, each kind's names in registration order.
  auto names = [](VxrStringGroupIter it) {
    // Puts a space after each name, the last one included, which is why the expected strings end
    // with a space.
    std::string joined;
    for (; it != nullptr; it = it->next) joined += std::string(it->element) + " ";
    return joined;
  };
  EXPECT_EQ(names(VxrGetLoggerClasses()), "vxr_basiclogger vxr_pdlogger ");
  EXPECT_EQ(names(VxrGetFilterClasses()), "vxr_levelfilter vxr_msgidfilter ");
  EXPECT_EQ(names(VxrGetHandlerClasses()),
            "vxr_consolehandler vxr_filehandler vxr_multiproc_filehandler ");
  EXPECT_EQ(names(VxrGetFormatterClasses()),
            "vxr_basicformatter vxr_xmlformatter vxr_perntraceformatter ");
  VxrCloseToolkit();
}

// One request for a logger builds the whole chain from the file: the logger, its console and the
// console's formatter, though the test asks only for the first.
TEST(ToolkitLife, TheFileConfiguresObjectsAtCreation) {
  std::string path = qor::test::rootFile("/etc/qorlog.properties");
  qor::test::writeFile(path,
                       "agentLogger.className=vxr_basiclogger\n"
                       "agentLogger.level=WARN\n"
                       "agentLogger.listenerNames=out\n"
                       "out.className=vxr_consolehandler\n"
                       "out.formatterName=fmt\n"
                       "fmt.className=vxr_basicformatter\n"
                       "fmt.separator=|\n");
  ASSERT_EQ(VxrOpenToolkit(path.c_str()), 1);
  // The file has no entry for the child, so its class, level and listener are inherited from
  // agentLogger.
  VxrObject *logger = VxrGetObject("agentLogger.child", nullptr);
  ASSERT_NE(logger, nullptr);
  // The value of WARN.
  EXPECT_EQ(logger->level.load(), 5000);
  testing::internal::CaptureStdout();
  VxrLogWarn(logger, nullptr, 0, 0, "careful", 201, "server", 507, "host", 0);
  std::string out = testing::internal::GetCapturedStdout();
  // The null source and the zeros print nothing, the server's value "host" stands before the text,
  // and the separator "|" replaces the usual space.
  EXPECT_NE(out.find("|host|careful\n"), std::string::npos) << out;
  VxrReleaseObject(logger);
  VxrCloseToolkit();
}

}  // namespace

#include "vexra/src/vxr_typed.h"

namespace {

// The typed calls take wrapped values, so the caller writes neither the type markers nor the
// closing 0 that the plain calls need.
TEST_F(Toolkit, TypedCallsWriteTheMarkerList) {
  setenv("TZ", "UTC0", 1);
  CxSystemReloadTimeZone();
  VxrObject *logger = VxrGetObject("typed", "vxr_basiclogger");
  VxrObject *console = VxrGetObject("typed.console", "vxr_consolehandler");
  VxrAddListener(logger, console);
  testing::internal::CaptureStdout();
  // Only the first four values fill placeholders. The product property and the level are
  // attributes of the record: "P" prints ahead of the message, and the level does not show in the
  // line.
  vxr::logDebugMin(logger, "t.c", "fn", 3, "%1$d %2$s %3$.1f %4$c", vxr::Int{5}, vxr::Str{"s"},
                   vxr::Double{1.5}, vxr::Char{'c'}, vxr::prop("product", vxr::Str{"P"}),
                   vxr::Level{VXR_LEVEL_ERROR});
  vxr::logMsg(logger, nullptr, 0, 0, "%1$d", vxr::Long{-3L});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("t.c fn 3 P 5 s 1.5 c\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" -3\n"), std::string::npos) << out;
  VxrReleaseObject(console);
  VxrReleaseObject(logger);
}

}  // namespace

namespace {

int g_headers = 0;
int g_varsFreed = 0;
int g_varsCloses = 0;
// Returns a block from the library's allocator, not a literal, since the text is handed over to
// the caller. The 8 bytes hold the five characters and the terminating zero.
char *textHeader(VxrObject *) {
  ++g_headers;
  char *text = static_cast<char *>(NysMemoryMalloc(8));
  std::strcpy(text, "HEAD\n");
  return text;
}
char *textTrailer(VxrObject *) {
  char *text = static_cast<char *>(NysMemoryMalloc(8));
  std::strcpy(text, "TAIL\n");
  return text;
}
// Class variables come in pairs of functions, one to allocate and one to free. The contents do not
// matter here; only the number of frees is checked.
void *allocVars() { return NysMemoryMalloc(4); }
void freeVars(void *vars) {
  ++g_varsFreed;
  NysMemoryFree(vars);
}
void closeWithVars(VxrObject *) { ++g_varsCloses; }

// The header is written once before the first record, not once per record, and the trailer waits
// until the console closes.
TEST_F(Toolkit, ConsolePrintsHeaderOncePerOpenAndTrailerOnClose) {
  g_headers = 0;
  VxrAddFormatterClass("framed", nullptr, nullptr, nullptr, VxrBasicFormatterFCfgChange, nullptr,
                       textHeader, textTrailer, nullptr);
  VxrObject *logger = VxrGetObject("framed.logger", "vxr_basiclogger");
  VxrObject *framed = VxrGetObject("framed.fmt", "framed");
  VxrObject *console = VxrGetObject("framed.console", "vxr_consolehandler");
  std::int32_t refs = vxrObjectRefCount(framed);
  VxrSetObjProp(console, "formatterName", "framed.fmt");
  // Setting the same name twice must not hold the formatter twice, so its count rises by one only.
  VxrSetObjProp(console, "formatterName", "framed.fmt");
  EXPECT_EQ(vxrObjectRefCount(framed), refs + 1);
  VxrAddListener(logger, console);
  testing::internal::CaptureStdout();
  VxrLogText(logger, "one", 0);
  VxrLogText(logger, "two", 0);
  // The order matters: destroying the logger drops its hold on the console, which makes the
  // release on the next line the last one and brings the trailer into the captured output.
  VxrReleaseObject(logger);  // the console's last holder besides this test goes
  VxrReleaseObject(console);  // closing: the trailer
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_headers, 1);
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // output begins with the header.
  ASSERT_EQ(out.rfind("HEAD\n", 0), 0u) << out;
  EXPECT_NE(out.find("one\n"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 5), "TAIL\n");
  VxrReleaseObject(framed);
}

TEST_F(Toolkit, AFormatterNameThatIsNotAFormatterGivesNoText) {
  g_records = 0;
  VxrAddHandlerClass("counting", nullptr, nullptr, nullptr, nullptr, countingProcess, nullptr,
                     nullptr);
  VxrObject *logger = VxrGetObject("nf.logger", "vxr_basiclogger");
  VxrObject *console = VxrGetObject("nf.console", "vxr_consolehandler");
  VxrObject *behind = VxrGetObject("nf.behind", "counting");
  VxrAddListener(console, behind);
  // The name belongs to an existing object, but it is a logger. The console is then left without a
  // usable formatter and prints nothing.
  VxrSetObjProp(console, "formatterName", "nf.logger");
  VxrAddListener(logger, console);
  testing::internal::CaptureStdout();
  VxrLogText(logger, "hidden", 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The console still passes the record on to its own listener, even though it had no text to
  // print.
  EXPECT_EQ(g_records, 1);
  for (VxrObject *o : {behind, console, logger}) VxrReleaseObject(o);
}

// Closing the toolkit ends objects that are still held: the handler's close function and the
// class's free function each run once.
TEST(ToolkitLife, ClosingFreesClassVariablesAndDestroysWhatOneHolderKeeps) {
  g_varsFreed = g_varsCloses = 0;
  ASSERT_EQ(VxrOpenToolkit(nullptr), 1);
  VxrAddHandlerClass("withvars", nullptr, allocVars, freeVars, nullptr, nullptr, nullptr,
                     closeWithVars);
  VxrObject *logger = VxrGetObject("cl.logger", "vxr_basiclogger");
  VxrObject *handler = VxrGetObject("cl.handler", "withvars");
  VxrAddListener(logger, handler);
  VxrReleaseObject(handler);  // the logger's listener group still holds it
  VxrCloseToolkit();          // the test's reference to the logger dangles from here on
  EXPECT_EQ(g_varsFreed, 1);
  EXPECT_EQ(g_varsCloses, 1);
  // The same names work again after reopening.
  ASSERT_EQ(VxrOpenToolkit(nullptr), 1);
  // Classes added by a program do not survive a close; they must be registered again after
  // reopening.
  EXPECT_EQ(vxrToolkitGetClassDef("withvars"), nullptr);
  logger = VxrGetObject("cl.logger", "vxr_basiclogger");
  ASSERT_NE(logger, nullptr);
  // The toolkit's reference and this test's. The logger is a new object, and no count is carried
  // over from the one before the close.
  EXPECT_EQ(vxrObjectRefCount(logger), 2);
  VxrReleaseObject(logger);
  VxrCloseToolkit();
}

}  // namespace

namespace {

VxrObject *g_selfRemoverLogger = nullptr;
// Runs in the middle of a dispatch. Removing the handler drops the reference held by the logger's
// group, which may be the last outside one, so the handler can lose its holders while its own
// function is still running.
void removeSelf(VxrObject *handler, VxrEvent *) {
  ++g_records;
  vxrIntlRemListener(g_selfRemoverLogger, handler);
}

TEST_F(Toolkit, AListenerThatRemovesItselfDuringDispatchIsSafe) {
  g_records = 0;
  VxrAddHandlerClass("remover", nullptr, nullptr, nullptr, nullptr, removeSelf, nullptr, nullptr);
  VxrAddHandlerClass("counting", nullptr, nullptr, nullptr, nullptr, countingProcess, nullptr,
                     nullptr);
  g_selfRemoverLogger = VxrGetObject("rm.logger", "vxr_basiclogger");
  VxrObject *remover = VxrGetObject("rm.first", "remover");
  VxrObject *counter = VxrGetObject("rm.second", "counting");
  VxrAddListener(g_selfRemoverLogger, remover);
  VxrAddListener(g_selfRemoverLogger, counter);
  VxrReleaseObject(remover);  // only the logger's group holds it now
  VxrLogText(g_selfRemoverLogger, "once", 0);
  // One from the remover and one from the counter: the first listener's removal must not make the
  // dispatch skip the second.
  EXPECT_EQ(g_records, 2);
  VxrLogText(g_selfRemoverLogger, "again", 0);
  // Only the counter is left, so the second record adds one.
  EXPECT_EQ(g_records, 3);
  VxrReleaseObject(counter);
  VxrReleaseObject(g_selfRemoverLogger);
}

// A failed system call inside the library is reported through its error logger, whose default
// console prints the operating system's own text for the error. The caller gets 0.
TEST_F(Toolkit, PlatformErrorsReachTheErrorLoggerWithTheSystemText) {
  CxPropList list{};
  testing::internal::CaptureStdout();
  EXPECT_EQ(CxPropListRead((qor::test::root() + "/etc/none.properties").c_str(), &list), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("No such file or directory\n"), std::string::npos) << out;
}

}  // namespace
