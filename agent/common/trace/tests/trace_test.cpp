// Tests of the agent trace calls: silent before set-up, Error's two records, the macros' marker lists.
#include "agent/common/trace/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A fake sink stands in for the logging library, so the tests see exactly what the trace calls
// hand over. The fixture installs it, a test binds handles and fills g_levels, and the fakes
// append to g_records, with the marker list turned back into text. TearDown restores the default
// sink and clears the handles and both lists, because all of them are global and would leak into
// the next test.
struct Record {
  VxrObject *logger;
  int level;
  std::string file, function, format;
  int line;
  std::vector<std::string> args;  // markers and values as text, up to the terminating 0
};

std::vector<Record> g_records;
std::vector<std::pair<VxrObject *, int>> g_levels;  // logger -> lowest level it takes

// A logger that is not listed refuses every level, so a test must list each logger from which it
// expects trace records.
int fakeLoggable(VxrObject *logger, int level) {
  for (auto &entry : g_levels)
    if (entry.first == logger) return level >= entry.second;
  return 0;
}

// Reads marker and value in turn, with the type that the marker calls for; bool and char arrive as
// int because variable arguments are promoted. The limit of 63 rounds ends the walk if the closing
// 0 is missing.
std::vector<std::string> readMarkers(va_list args) {
  std::vector<std::string> out;
  for (int i = 0; i < 63; ++i) {
    int marker = va_arg(args, int);
    if (marker == 0) break;
    out.push_back(std::to_string(marker));
    // A property key is read like a string and its value follows as a pair of its own, so
    // prop("count", 9) comes out as 201, count, 502, 9.
    if (marker == VXR_PARM_STRING || marker == VXR_PARM_KEY)
      out.push_back(va_arg(args, const char *));
    else if (marker == VXR_PARM_INT || marker == VXR_PARM_BOOL || marker == VXR_PARM_CHAR)
      out.push_back(std::to_string(va_arg(args, int)));
    else if (marker == VXR_PARM_LONG)
      out.push_back(std::to_string(va_arg(args, long)));
    else if (marker == VXR_PARM_DOUBLE)
      out.push_back(std::to_string(va_arg(args, double)));
    else
      break;  // a marker whose value type is unknown here
  }
  return out;
}

void fakeTrace(VxrObject *logger, int level, const char *file, const char *function, int line,
               const char *format, va_list args) {
  g_records.push_back({logger, level, file, function, format, line, readMarkers(args)});
}

// Messages share the Record type: level holds the message number, file the catalogue, function the
// set as text, and line is 0.
void fakeMessage(VxrObject *logger, const char *catalog, int set, int number, const char *text,
                 va_list args) {
  g_records.push_back({logger, number, catalog, std::to_string(set), text, 0, readMarkers(args)});
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qor::trace::Sink sink = {fakeLoggable, fakeTrace, fakeMessage};
    // The sink is copied, so the local variable may go out of scope when SetUp returns.
    qor::trace::setSink(&sink);
  }
  void TearDown() override {
    qor::trace::setSink(nullptr);
    for (auto &handle : traceLoggers) handle = nullptr;
    traceErrorLogger = messageLogger = consoleLogger = nullptr;
    g_records.clear();
    g_levels.clear();
  }
  // Only the addresses of these bytes matter, as distinct logger identities. The fakes compare the
  // pointers and do not follow them; the real library must not be given them.
  char core_ = 0, error_ = 0, message_ = 0;
  VxrObject *core() { return reinterpret_cast<VxrObject *>(&core_); }
  VxrObject *errorLog() { return reinterpret_cast<VxrObject *>(&error_); }
  VxrObject *message() { return reinterpret_cast<VxrObject *>(&message_); }
};

int g_evaluated = 0;
const char *costly() {
  ++g_evaluated;
  return "text";
}

TEST_F(TraceTest, NothingIsWrittenOrEvaluatedBeforeSetUp) {
  ZYL_TRACE_MIN(TRACE_CORE, "value %s", costly());
  ZYL_TRACE_MAX(TRACE_NETWORK, "plain");
  // Only the trace macros test the handle before they evaluate their values. ZYL_ERROR and ZYL_MSG
  // evaluate them even for a null handle, so costly() is not used with these two.
  ZYL_ERROR(TRACE_SYSTEM, "failed %d", 5);
  ZYL_MSG(messageLogger, 70, "text %1$s", "k");
  EXPECT_TRUE(g_records.empty());
  EXPECT_EQ(g_evaluated, 0);
  EXPECT_EQ(zylIsLoggable(nullptr, ZYL_TRACE_LEVEL_MIN), 0);
}

TEST_F(TraceTest, MacrosPassSourceAndEndTheMarkerList) {
  traceLoggers[TRACE_CORE] = core();
  g_levels = {{core(), ZYL_TRACE_LEVEL_MAX}};
  // The traced call must stay on the very next line, or the expected number is wrong.
  int line = __LINE__ + 1;
  ZYL_TRACE_MID(TRACE_CORE, "host %s port %d", "h", 80);
  ZYL_TRACE_MAX(TRACE_CORE, "no arguments");
  ASSERT_EQ(g_records.size(), 2u);
  const Record &r = g_records[0];
  EXPECT_EQ(r.level, ZYL_TRACE_LEVEL_MID);
  EXPECT_EQ(r.line, line);
  EXPECT_EQ(r.function, "TestBody");
  EXPECT_NE(r.file.find("trace_test.cpp"), std::string::npos);
  EXPECT_EQ(r.args, (std::vector<std::string>{"507", "h", "502", "80"}));
  // Without values the list is just the closing 0.
  EXPECT_TRUE(g_records[1].args.empty());
}

// Each accepted C++ type becomes the marker of its kind, with the value the library reads back.
TEST_F(TraceTest, ValueKindsFollowTheirTypes) {
  traceLoggers[TRACE_CORE] = core();
  g_levels = {{core(), ZYL_TRACE_LEVEL_MAX}};
  char name[] = "n";
  const char *text = "t";
  // The value 2 to the power 40 does not fit in 32 bits, so it shows that a long long passes
  // through long uncut; this needs a platform with a 64-bit long.
  long long big = 1LL << 40;
  ZYL_TRACE_MAX(TRACE_CORE, "kinds", text, name, -3, 7L, big, 0.5, 0.25f, true, 'x',
                qor::trace::prop("file", text), qor::trace::prop("count", 9));
  ASSERT_EQ(g_records.size(), 1u);
  EXPECT_EQ(g_records[0].args,
            (std::vector<std::string>{"507", "t",        "507", "n",        "502",
                                      "-3",  "503",      "7",   "503",      std::to_string(big),
                                      "505", "0.500000", "505", "0.250000", "501",
                                      "1",   "506",      "120", "201",      "file",
                                      "507", "t",        "201", "count",    "502",
                                      "9"}));
}

// Types whose kind would be a guess fail to compile; these are checked where the trace calls are.
static_assert(qor::trace::isTraceable<const char *> && qor::trace::isTraceable<int> &&
                  qor::trace::isTraceable<long> && qor::trace::isTraceable<double> &&
                  qor::trace::isTraceable<qor::trace::Property<int>>,
              "the kinds of the trace calls");
// Narrow types such as short would convert to int silently, but the deleted catch-all template
// matches them exactly and wins. A property is refused when its value is, because its overload
// then drops out.
static_assert(!qor::trace::isTraceable<std::string> && !qor::trace::isTraceable<size_t> &&
                  !qor::trace::isTraceable<unsigned> && !qor::trace::isTraceable<short> &&
                  !qor::trace::isTraceable<void *> && !qor::trace::isTraceable<TraceComponent> &&
                  !qor::trace::isTraceable<unsigned char> &&
                  !qor::trace::isTraceable<qor::trace::Property<std::string>>,
              "types the trace calls refuse");

TEST_F(TraceTest, LevelTestOfTheLoggerDecides) {
  traceLoggers[TRACE_CORE] = core();
  // The logger takes 3000 and above, so the records at 1000 and 2000 are dropped and only the
  // milestone is left.
  g_levels = {{core(), ZYL_TRACE_LEVEL_MIN}};
  ZYL_TRACE_MAX(TRACE_CORE, "detail");
  ZYL_TRACE_MID(TRACE_CORE, "detail");
  ZYL_TRACE_MIN(TRACE_CORE, "milestone");
  ASSERT_EQ(g_records.size(), 1u);
  EXPECT_EQ(g_records[0].format, "milestone");
}

// Error writes to each of the two loggers that takes DEBUG_MIN, independently of the other.
TEST_F(TraceTest, ErrorWritesToEachLoggerThatTakesIt) {
  struct Case {
    int componentLevel, errorLevel;
    // The failure record has level 3000. In the second case the component asks for 4000 and
    // refuses it, while the error logger asks for 1000 and takes it, giving 0 and 1.
    size_t toComponent, toErrorLogger;
  } cases[] = {{1000, 1000, 1, 1}, {4000, 1000, 0, 1}, {1000, 9999, 1, 0}, {9999, 9999, 0, 0}};
  traceLoggers[TRACE_SYSTEM] = core();
  traceErrorLogger = errorLog();
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.componentLevel) + "/" + std::to_string(c.errorLevel));
    g_records.clear();
    g_levels = {{core(), c.componentLevel}, {errorLog(), c.errorLevel}};
    ZYL_ERROR(TRACE_SYSTEM, "error opening file %s (%d)", "/x", 2);
    size_t component = 0, errors = 0;
    for (const Record &r : g_records) {
      EXPECT_EQ(r.level, ZYL_TRACE_LEVEL_MIN);
      // Both records must show the same values, which holds only if the second write reads its own
      // copy of the argument list.
      EXPECT_EQ(r.args, (std::vector<std::string>{"507", "/x", "502", "2"}));
      if (r.logger == core()) ++component;
      if (r.logger == errorLog()) ++errors;
    }
    EXPECT_EQ(component, c.toComponent);
    EXPECT_EQ(errors, c.toErrorLogger);
  }
}

TEST_F(TraceTest, ErrorWithoutTraceErrorLoggerWritesOnlyToTheComponent) {
  traceLoggers[TRACE_NETWORK] = core();
  // A threshold of 0 takes every level, so the missing second record can only come from
  // traceErrorLogger being null.
  g_levels = {{core(), 0}};
  ZYL_ERROR(TRACE_NETWORK, "connect failed");
  ASSERT_EQ(g_records.size(), 1u);
  EXPECT_EQ(g_records[0].logger, core());
}

TEST_F(TraceTest, MessagesUseTheAgentCatalogueSetTwo) {
  messageLogger = message();
  // No level is listed for this logger, yet the message arrives: messages skip the level test and
  // need only a bound handle.
  ZYL_MSG(messageLogger, 70, "XEBOL065E %1$s\n", "key");
  ASSERT_EQ(g_records.size(), 1u);
  EXPECT_EQ(g_records[0].file, "qoragt");
  EXPECT_EQ(g_records[0].function, "2");
  EXPECT_EQ(g_records[0].level, 70);
  EXPECT_EQ(g_records[0].args, (std::vector<std::string>{"507", "key"}));
}

TEST(TraceNames, ComponentSuffixes) {
  EXPECT_STREQ(traceComponentSuffix(TRACE_3RDPARTY), ".3RDPARTY");
  EXPECT_STREQ(traceComponentSuffix(TRACE_AGENT_CLI), ".AGENT_CLI");
  EXPECT_STREQ(traceComponentSuffix(TRACE_INSTALL), ".INSTALL");
  // The valid indexes are 0 to 11, so 12 is the first one past the end.
  EXPECT_EQ(traceComponentSuffix(12), nullptr);
  EXPECT_EQ(traceComponentSuffix(-1), nullptr);
}

}  // namespace
