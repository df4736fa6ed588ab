// The level filter, the message-id filter with its patterns and repeat time, and the records of
// the problem-determination logger, through real loggers and a recording handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexra/src/tests/output_support.h"
#include "vexra/src/util/cxsystem_seams.h"
#include "vexra/src/vxr_filters.h"
#include "vexra/src/vxr_logmgr.h"

namespace {

using vxrtest::EventHolder;
using vxrtest::makeEvent;
using vxrtest::take;

// What the recording handler saw: message text, id and a few properties of each record.
struct Seen {
  std::string id;
  std::string processId;
  std::string threadId;
  std::string serverFormat;
  std::string product;
};
// Shared by the handler callback and the tests, and cleared in SetUp, so counts and indexes start
// at zero in each test.
std::vector<Seen> g_seen;

std::string prop(VxrEvent *event, const char *key) {
  unsigned char found = 0;
  std::string value = take(VxrGetEventProp(event, key, &found));
  return found ? value : "<none>";
}

// Copies everything into strings, because the event may be gone by the time a test looks at the
// record.
void recordingProcess(VxrObject *, VxrEvent *event) {
  g_seen.push_back({event->msgId != nullptr ? event->msgId : "<none>", prop(event, "processId"),
                    prop(event, "threadId"), prop(event, "serverFormat"), prop(event, "product")});
}

class Filters : public vxrtest::OpenToolkit {
 protected:
  // The base set-up runs first and the base tear-down last, so the handler class is registered and
  // handler_ is released between the two.
  void SetUp() override {
    OpenToolkit::SetUp();
    g_seen.clear();
    VxrAddHandlerClass("recording", nullptr, nullptr, nullptr, nullptr, recordingProcess, nullptr,
                       nullptr);
    handler_ = VxrGetObject("rec", "recording");
  }
  void TearDown() override {
    VxrReleaseObject(handler_);
    OpenToolkit::TearDown();
  }
  // A filter of the class in front of the recording handler.
  VxrObject *filter(const char *name, const char *cls) {
    // The caller owns the returned filter and has to release it at the end of the test.
    VxrObject *f = VxrGetObject(name, cls);
    VxrAddListener(f, handler_);
    return f;
  }
  // Runs an event through the filter: 1 when it reached the handler.
  int passes(VxrObject *f, VxrEvent *event) {
    // Calls the filter's process function directly, with no logger in between, and compares the
    // record count before and after. An event that is dropped leaves the count as it was.
    std::size_t before = g_seen.size();
    f->cls->FProcess(f, event);
    return g_seen.size() > before ? 1 : 0;
  }
  VxrObject *handler_ = nullptr;
};

TEST_F(Filters, LevelFilter) {
  VxrObject *f = filter("lf", "vxr_levelfilter");
  EventHolder warn{makeEvent(VXR_LEVEL_WARN, nullptr, 0, 0, "w", 0)};
  EventHolder error{makeEvent(VXR_LEVEL_ERROR, nullptr, 0, 0, "e", 0)};
  EventHolder unset{makeEvent(VXR_LEVEL_UNSET, "c", 1, 1, "m", 0)};
  EXPECT_EQ(passes(f, warn.event), 1);  // no level: everything passes
  VxrSetObjProp(f, "level", "ERROR");
  EXPECT_EQ(passes(f, warn.event), 0);
  EXPECT_EQ(passes(f, error.event), 1);
  VxrSetObjProp(f, "level", "OFF");
  EXPECT_EQ(passes(f, error.event), 0);
  // An event without a level gets through even at OFF, which has just stopped an ERROR event.
  EXPECT_EQ(passes(f, unset.event), 1);
  // An unknown level name lifts the threshold instead of keeping the previous one: under OFF the
  // WARN event would have been dropped.
  VxrSetObjProp(f, "level", "bogus");
  EXPECT_EQ(passes(f, warn.event), 1);
  // Disabling the object overrides its level, since the level now in force would let ERROR
  // through.
  VxrSetObjectEnabled(f, 0);
  EXPECT_EQ(passes(f, error.event), 0);
  EXPECT_EQ(VxrLevelFilterFIsLoggable(nullptr, error.event), 0);
  VxrReleaseObject(f);
}

TEST_F(Filters, PatternTable) {
  // The parts around a star may not overlap: "AB*BA" fails on "ABA" because AB uses two characters
  // and the single A left cannot supply BA. A trailing part must match at the very end, so "*W"
  // has to get past the first W of "AWBW".
  struct Row {
    const char *pattern;
    const char *id;
    int match;
  } rows[] = {
      {"*W", "XEBOL001W", 1},     {"*W", "XEBOL001E", 0},   {"*W", "AWBW", 1},
      {"*W*", "ABWCD", 1},        {"*W*", "ABCD", 0},       {"XEBOL*", "XEBOL001I", 1},
      {"XEBOL*", "XEBO", 0},      {"XEBOL*E", "XEBOL001E", 1}, {"XEBOL*E", "XEBOL001W", 0},
      {"XEBOL*E", "XEBOLE", 1},   {"AB*BA", "ABA", 0},      {"A*B*C", "AxxBxxC", 1},
      {"A*B*C", "AxxCxxB", 0},    {"*", "", 1},             {"**", "anything", 1},
      {"", "x", 1},               {"ABC", "ABC", 1},        {"ABC", "ABCD", 0},
      {"abc", "ABC", 0},          {"*A*A", "A", 0},         {"*A*A", "AA", 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " ~ " + row.id);
    EXPECT_EQ(VxrPatternMatch(row.pattern, row.id), row.match);
  }
  // A null pattern or a null id gives no match, even against "*", whereas the empty id does match
  // "*".
  EXPECT_EQ(VxrPatternMatch(nullptr, "x"), 0);
  EXPECT_EQ(VxrPatternMatch("*", nullptr), 0);
  // Runs of blanks, tabs and line ends separate the patterns, and those at either end add no
  // entry. An empty entry would matter, because the table shows an empty pattern matching "x", and
  // Y1 could then get through.
  VxrStringList *list = VxrMsgIdFilterGetStringList(" *W\t*I\r\nX*  ");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 3);
  EXPECT_EQ(VxrMsgIdFilterMatchMsgId(list, "X1"), 1);
  EXPECT_EQ(VxrMsgIdFilterMatchMsgId(list, "Y1"), 0);
  EXPECT_EQ(VxrMsgIdFilterMatchMsgId(nullptr, "X1"), 0);
  VxrFreeStringList(list);
}

TEST_F(Filters, MessageIdModes) {
  VxrObject *f = filter("mf", "vxr_msgidfilter");
  EventHolder e{makeEvent(VXR_LEVEL_ERROR, nullptr, 0, 0, "XEBOL001E bad", 0)};
  EventHolder w{makeEvent(VXR_LEVEL_WARN, nullptr, 0, 0, "XEBOL002W hm", 0)};
  EventHolder i{makeEvent(VXR_LEVEL_INFO, nullptr, 0, 0, "XEBOL003I fine", 0)};
  EventHolder none{makeEvent(VXR_LEVEL_INFO, nullptr, 0, 0, "no id", 0)};
  // Defaults: BLOCK "*W *I".
  EXPECT_EQ(passes(f, e.event), 1);
  EXPECT_EQ(passes(f, w.event), 0);
  EXPECT_EQ(passes(f, i.event), 0);
  EXPECT_EQ(passes(f, none.event), 1);
  EXPECT_EQ(take(VxrGetEventMessageId(none.event)), "");  // cached as the empty id
  VxrSetObjProp(f, "mode", "PASSTHRU");
  // In PASSTHRU mode an event has to match to get through. The empty id does not start with XEBOL,
  // so it is dropped here, but the pattern "*" further down accepts it.
  VxrSetObjProp(f, "msgIds", "XEBOL*");
  EXPECT_EQ(passes(f, w.event), 1);
  EXPECT_EQ(passes(f, none.event), 0);
  VxrSetObjProp(f, "msgIds", "*");
  EXPECT_EQ(passes(f, none.event), 1);
  VxrSetObjProp(f, "mode", "block");
  EXPECT_EQ(passes(f, e.event), 0);
  // PASSTHRU is set first so that the fallback can be seen: with "*" as the pattern, the ERROR
  // event would still pass if the bad value left the mode alone.
  VxrSetObjProp(f, "mode", "passthru");
  testing::internal::CaptureStdout();
  VxrSetObjProp(f, "mode", "drop");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("VXRFF0020W The property 'mode' for message ID filter mf was set to unknown "
                     "value drop."),
            std::string::npos)
      << out;
  EXPECT_EQ(passes(f, e.event), 0);  // BLOCK again, "*" blocks everything
  VxrReleaseObject(f);
}

TEST_F(Filters, RepeatTimeDropsRepeatsWithoutRestartingTheSpan) {
  VxrObject *f = filter("rf", "vxr_msgidfilter");
  VxrSetObjProp(f, "msgIdRepeatTime", "60000");
  // Builds a new event on each call, so a repeat is recognised by its id and not by the object.
  // The time is set by hand, in milliseconds, so the test need not wait.
  auto at = [&](std::int64_t seconds, const char *text) {
    EventHolder ev{makeEvent(VXR_LEVEL_ERROR, nullptr, 0, 0, text, 0)};
    ev.event->time = seconds * 1000;
    return passes(f, ev.event);
  };
  EXPECT_EQ(at(1000, "XEBOL001E a"), 1);
  EXPECT_EQ(at(1010, "XEBOL001E a"), 0);
  EXPECT_EQ(at(1020, "XEBOL009E other id"), 1);
  // This is 55 seconds after the record that passed at 1000, so it is inside the 60 second span.
  // The other id at 1020 has not displaced the first one.
  EXPECT_EQ(at(1055, "XEBOL001E a"), 0);  // dropped: the minute still counts from 1000
  // 61 seconds after 1000, so it passes. Had the drop at 1055 restarted the span, only 6 seconds
  // would have gone by.
  EXPECT_EQ(at(1061, "XEBOL001E a"), 1);
  EXPECT_EQ(at(1062, "no id"), 1);
  EXPECT_EQ(at(1063, "no id"), 1);  // the empty id is never suppressed
  VxrSetObjProp(f, "msgIdRepeatTime", "soon");  // not a number: unchanged
  // 39 seconds after the pass at 1061, so the drop shows that 60000 is still in force.
  EXPECT_EQ(at(1100, "XEBOL001E a"), 0);
  VxrSetObjProp(f, "msgIdRepeatTime", "0");
  // Only 40 seconds after 1061, so it passes because zero turns the suppression off.
  EXPECT_EQ(at(1101, "XEBOL001E a"), 1);
  VxrReleaseObject(f);
}

TEST_F(Filters, ProblemDeterminationLoggerStampsEveryRecord) {
  VxrObject *logger = VxrGetObject("pd", "vxr_pdlogger");
  ASSERT_NE(logger, nullptr);
  VxrAddListener(logger, handler_);
  VxrSetObjProp(logger, "level", "ALL");
  // Logged before product and serverFormat are set, so this record shows the defaults: format IP
  // and no product.
  VxrLogError(logger, "c", 1, 1, "XEBOL005E broke", 0);
  VxrSetObjProp(logger, "product", "QOR");
  VxrSetObjProp(logger, "serverFormat", "DNS");
  VxrLogDebugMax(logger, "f.cpp", "fn", 3, "no id", 0);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].id, "XEBOL005E");
  EXPECT_EQ(g_seen[0].processId, std::to_string(getpid()));
  EXPECT_NE(g_seen[0].threadId, "<none>");
  EXPECT_EQ(g_seen[0].serverFormat, "IP");
  EXPECT_EQ(g_seen[0].product, "<none>");
  // The text has no id, yet the record holds an empty id instead of a null one.
  EXPECT_EQ(g_seen[1].id, "");
  EXPECT_EQ(g_seen[1].serverFormat, "DNS");
  EXPECT_EQ(g_seen[1].product, "QOR");
  // The message-id formatter exists as a shared object.
  VxrObject *idFormatter = VxrGetObject("vexra.pdMsgIdFormatter", "vxr_xmlformatter");
  EXPECT_NE(idFormatter, nullptr);
  VxrReleaseObject(idFormatter);
  VxrReleaseObject(logger);
}

TEST_F(Filters, WithoutTheirVariablesTheyIgnoreOnlyTheirClassProperties) {
  // As after a failed allocation of the variables.
  VxrObject *logger = VxrGetObject("novars.pd", "vxr_pdlogger");
  VxrObject *ids = VxrGetObject("novars.ids", "vxr_msgidfilter");
  for (VxrObject *object : {logger, ids}) {
    object->cls->FFreeVars(object->vars);
    // Cleared straight after the block is freed, so that later calls, the release included, find
    // null and not a dangling pointer.
    object->vars = nullptr;
  }
  testing::internal::CaptureStdout();
  VxrSetObjProp(logger, "product", "ignored");
  VxrSetObjProp(ids, "mode", "ignored");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  VxrSetObjProp(logger, "level", "ERROR");
  EXPECT_EQ(VxrIsLoggable(logger, VXR_LEVEL_WARN), 0);
  // Links the chain by name: logger to novars.ids, then to the recording handler called rec.
  VxrSetObjProp(logger, "listenerNames", "novars.ids");
  VxrSetObjProp(ids, "listenerNames", "rec");
  // The id ends in W, which the default BLOCK patterns would stop. It arrives because a filter
  // without its variables has no patterns to apply.
  VxrLogError(logger, "c", 1, 1, "XEBOL005W broke", 0);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].product, "<none>");
  EXPECT_EQ(g_seen[0].processId, std::to_string(getpid()));
  // The logging switch is not one of the class properties, so it still works without the variables
  // and the count stays at one.
  VxrSetObjProp(ids, "logging", "off");
  VxrLogError(logger, "c", 1, 1, "XEBOL005W broke", 0);
  EXPECT_EQ(g_seen.size(), 1u);
  VxrReleaseObject(ids);
  VxrReleaseObject(logger);
}

TEST_F(Filters, ALoggerWithoutTheHostNameReportsItAndStampsNoServer) {
  cxSystemSeams().hostName = [](char *, std::size_t) { return -1; };
  testing::internal::CaptureStdout();
  VxrObject *logger = VxrGetObject("nohost", "vxr_pdlogger");
  std::string out = testing::internal::GetCapturedStdout();
  // The real functions are put back before the first assertion, because a failed ASSERT leaves the
  // test at once and would carry the failing host name into later tests.
  cxResetSystemSeams();
  ASSERT_NE(logger, nullptr);
  EXPECT_NE(out.find("VXRLG0035E A logger of class vxr_pdlogger could not get the host name."),
            std::string::npos)
      << out;
  auto *vars = static_cast<VxrPDLoggerVars *>(logger->vars);
  EXPECT_EQ(vars->server, nullptr);
  // A failed lookup leaves the server null but does not block the property, which can still supply
  // a name.
  VxrSetObjProp(logger, "server", "configured.example");
  EXPECT_STREQ(vars->server, "configured.example");
  VxrReleaseObject(logger);
}

}  // namespace
