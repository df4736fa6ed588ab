// The event of a logging call, which borrows the call's texts and keeps its parameters inline:
// listeners that copy, change or add to its message, many parameters, and the bound texts that
// the records are built from without a string of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "vexra/src/util/cxstringbuff.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_handler.h"
#include "vexra/src/vxr_i18msg.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"

namespace {

std::string take(char *text) {
  std::string s = text != nullptr ? text : "<null>";
  NysMemoryFree(text);
  return s;
}

// What a listener saw of the record, and the copy of its message it kept.
struct Seen {
  std::vector<std::string> texts;
  VxrI18Msg *kept = nullptr;
};
Seen g_seen;

// A listener that copies the message, then changes the event's own message and binds it again.
void changingProcess(VxrObject *, VxrEvent *event) {
  g_seen.kept = vxrIntlCopyI18Msg(event->msg);
  g_seen.texts.push_back(take(VxrBindEventMsg(event, vxrIntlBindI18Msg)));
  vxrIntlAddI18MsgParmString(event->msg, "added");
  VxrSetI18MsgTxt(event->msg, "%3$s after %1$s");
  g_seen.texts.push_back(take(VxrBindEventMsg(event, vxrIntlBindI18Msg)));
}

// A listener that keeps the record its formatter makes, both ways a handler can have it.
void formattingProcess(VxrObject *handler, VxrEvent *event) {
  g_seen.texts.push_back(take(vxrIntlHandlerDoFmt(handler, event)));
  CxStringBuff record{};
  CxStringBuffAppendStr(&record, "");
  EXPECT_TRUE(vxrIntlHandlerDoFmtInto(handler, event, &record));
  g_seen.texts.push_back(CxStringBuffPeekStr(&record));
  CxStringBuffDiscard(&record);
}

class CallEvent : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);  // the date ends in "+00:00"
    tzset();
    ASSERT_EQ(VxrOpenToolkit(nullptr), 1);
    g_seen = Seen{};
    logger_ = VxrGetObject("ce", "vxr_basiclogger");
    VxrSetObjProp(logger_, "level", "ALL");
  }
  void TearDown() override {
    vxrIntlFreeI18Msg(g_seen.kept);
    for (VxrObject *object : held_) VxrReleaseObject(object);
    VxrReleaseObject(logger_);
    VxrCloseToolkit();
  }
  VxrObject *listen(const char *cls, VxrFProcess process) {
    VxrAddHandlerClass(cls, nullptr, nullptr, nullptr, nullptr, process, nullptr, nullptr);
    VxrObject *handler = VxrGetObject((std::string("ce.") + cls).c_str(), cls);
    held_.push_back(handler);
    VxrAddListener(logger_, handler);
    return handler;
  }

  VxrObject *logger_ = nullptr;
  std::vector<VxrObject *> held_;
};

TEST_F(CallEvent, ListenersMayCopyChangeAndAddToTheMessage) {
  listen("changing", changingProcess);
  char word[] = "alpha";
  VxrLogDebugMin(logger_, "f.cpp", "fn", 7, "%s and %d", VXR_PARM_STRING, word, VXR_PARM_INT, 5, 0);
  EXPECT_EQ(g_seen.texts, (std::vector<std::string>{"alpha and 5", "added after alpha"}));
  // The copy owns its texts: it binds the same after the call's own are gone.
  std::strcpy(word, "omega");
  ASSERT_NE(g_seen.kept, nullptr);
  EXPECT_EQ(take(VxrBindI18Msg(g_seen.kept)), "alpha and 5");

  // A catalogue message the same way (the catalogue is missing: its default text stands).
  g_seen.texts.clear();
  vxrIntlFreeI18Msg(g_seen.kept);
  VxrLogInfo(logger_, "nosuchcatalogue", 1, 2, "%s and %d", VXR_PARM_STRING, word, VXR_PARM_INT, 6, 0);
  EXPECT_EQ(g_seen.texts, (std::vector<std::string>{"omega and 6", "added after omega"}));
}

TEST_F(CallEvent, ParametersBeyondTheInlineOnesAreKeptInOrder) {
  VxrObject *handler = listen("formatting", formattingProcess);
  VxrObject *formatter = VxrGetObject("ce.basic", "vxr_basicformatter");
  held_.push_back(formatter);
  VxrSetObjProp(handler, "formatterName", "ce.basic");
  VxrLogDebugMin(logger_, nullptr, nullptr, 0, "%d %d %d %d %d %d %d %d %d %d %s %d", VXR_PARM_INT, 1,
                 VXR_PARM_INT, 2, VXR_PARM_INT, 3, VXR_PARM_INT, 4, VXR_PARM_INT, 5, VXR_PARM_INT, 6,
                 VXR_PARM_INT, 7, VXR_PARM_INT, 8, VXR_PARM_INT, 9, VXR_PARM_INT, 10, VXR_PARM_STRING,
                 "eleven", VXR_PARM_INT, 12, 0);
  ASSERT_EQ(g_seen.texts.size(), 2u);
  EXPECT_EQ(g_seen.texts[0], g_seen.texts[1]);
  const std::string tail = "1 2 3 4 5 6 7 8 9 10 eleven 12\n";
  EXPECT_EQ(g_seen.texts[0].substr(g_seen.texts[0].size() - tail.size()), tail) << g_seen.texts[0];
}

// An empty bound text stays empty; a text that cannot be bound is the default text itself, also
// in a record built without a string of its own.
TEST_F(CallEvent, EmptyAndUnboundTextsInRecords) {
  VxrObject *handler = listen("formatting", formattingProcess);
  VxrObject *formatter = VxrGetObject("ce.basic", "vxr_basicformatter");
  held_.push_back(formatter);
  VxrSetObjProp(handler, "formatterName", "ce.basic");
  VxrLogDebugMin(logger_, nullptr, nullptr, 0, "%s", VXR_PARM_STRING, "", 0);
  VxrLogDebugMin(logger_, nullptr, nullptr, 0, "%s %d", VXR_PARM_STRING, "missing one", 0);
  VxrLogDebugMin(logger_, nullptr, nullptr, 0, "", 0);
  ASSERT_EQ(g_seen.texts.size(), 6u);
  const char *ends[] = {"00 \n", "00 %s %d\n", "00 \n"};  // behind the date's zone
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string &record = g_seen.texts[2 * i];
    EXPECT_EQ(record, g_seen.texts[2 * i + 1]);
    const std::string end = ends[i];
    EXPECT_EQ(record.substr(record.size() - end.size()), end) << record;
  }
}

}  // namespace
