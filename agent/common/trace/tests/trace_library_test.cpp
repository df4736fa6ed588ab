// Tests of the agent trace calls over the logging library itself: levels, Error's two records and
// the source properties reach a listening handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/common/trace/trace.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"

namespace {

// The trace macros run here against the real logging library instead of a fake sink. SetUp opens
// the toolkit, registers a handler class whose callback appends to g_seen, attaches one such
// handler to each of two loggers and binds the global handles that the macros read. A test then
// traces and checks which handler saw the event, at what level and with which function name.
// TearDown clears the handles before it releases the objects and closes the toolkit, so no macro
// can reach a released logger.
struct Seen {
  VxrObject *handler;
  int level;
  bool message;
  std::string function;
};
std::vector<Seen> g_seen;

void recordEvent(VxrObject *handler, VxrEvent *event) {
  unsigned char found = 0;
  char *function = VxrGetEventProp(event, "vxr_prop_srcfunction", &found);
  g_seen.push_back({handler, VxrGetEventLevel(event), VxrGetEventIsMessage(event) != 0,
                    function != nullptr ? function : ""});
  // The text may be freed only now, after push_back has made its own std::string of it.
  NysMemoryFree(function);
}

class TraceLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VxrOpenToolkit(nullptr), 1);
    // The class has to be registered before the two handlers are requested, since they name it as
    // their type.
    VxrAddHandlerClass("recording", nullptr, nullptr, nullptr, nullptr, recordEvent, nullptr,
                       nullptr);
    component_ = VxrGetObject("agentLogger.agentTraceLogger.CORE", "vxr_basiclogger");
    errors_ = VxrGetObject("agentLogger.agentTraceErrorLogger", "vxr_basiclogger");
    componentHandler_ = VxrGetObject("componentHandler", "recording");
    errorHandler_ = VxrGetObject("errorHandler", "recording");
    ASSERT_NE(component_, nullptr);
    ASSERT_NE(errors_, nullptr);
    VxrAddListener(component_, componentHandler_);
    VxrAddListener(errors_, errorHandler_);
    VxrSetObjProp(component_, "level", "DEBUG_MIN");
    VxrSetObjProp(errors_, "level", "DEBUG_MIN");
    traceLoggers[TRACE_CORE] = component_;
    traceErrorLogger = errors_;
    // Clearing comes last, so events from the set-up itself cannot count in a test.
    g_seen.clear();
  }
  void TearDown() override {
    traceLoggers[TRACE_CORE] = nullptr;
    traceErrorLogger = nullptr;
    messageLogger = nullptr;
    for (VxrObject *o : {component_, errors_, componentHandler_, errorHandler_})
      VxrReleaseObject(o);
    VxrCloseToolkit();
  }
  VxrObject *component_ = nullptr, *errors_ = nullptr;
  VxrObject *componentHandler_ = nullptr, *errorHandler_ = nullptr;
};

TEST_F(TraceLibraryTest, RecordsReachTheHandlersThatListen) {
  ZYL_TRACE_MAX(TRACE_CORE, "detail %d", 1);  // below the logger's level
  ZYL_TRACE_MIN(TRACE_CORE, "milestone %s", "x");
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].handler, componentHandler_);
  EXPECT_EQ(g_seen[0].level, ZYL_TRACE_LEVEL_MIN);
  EXPECT_EQ(g_seen[0].function, "TestBody");
  EXPECT_FALSE(g_seen[0].message);

  g_seen.clear();
  // The order of the two records is fixed: the component's logger is written first, then
  // traceErrorLogger.
  ZYL_ERROR(TRACE_CORE, "failed on %s", "/path");
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].handler, componentHandler_);
  EXPECT_EQ(g_seen[1].handler, errorHandler_);

  // The message handle borrows the component's logger, so the message arrives at a handler that
  // already listens.
  messageLogger = component_;
  g_seen.clear();
  ZYL_MSG(messageLogger, 70, "XEBOL065E %1$s\n", "key");
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_TRUE(g_seen[0].message);
}

TEST_F(TraceLibraryTest, ErrorStillReachesTheErrorLoggerWhenTheComponentRefusesIt) {
  // A failure is written at DEBUG_MIN, which ranks below ERROR, so this setting makes the
  // component refuse it.
  VxrSetObjProp(component_, "level", "ERROR");
  ZYL_ERROR(TRACE_CORE, "failed");
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].handler, errorHandler_);
  VxrSetObjProp(component_, "level", "DEBUG_MIN");
  VxrSetObjProp(errors_, "level", "OFF");
  g_seen.clear();
  ZYL_ERROR(TRACE_CORE, "failed");
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].handler, componentHandler_);
}

}  // namespace
