// Shared pieces of the failure-capture tests: an open toolkit in UTC whose error logger records
// what it is told, a logger feeding one capture handler, events at chosen times, and cheap
// fixtures (sparse files with set modification times).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "testing/test_root.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/vxr_api_lock.h"
#include "vexra/src/vffdcmsg.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_ffdc.h"
#include "vexra/src/vxr_i18msg.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"

namespace ffdctest {

struct Recorded {
  std::string catalog;
  std::int32_t number;
  std::int32_t level;
  std::string text;
};

inline std::vector<Recorded> &recorded() {
  static std::vector<Recorded> messages;
  return messages;
}

inline void recordProcess(VxrObject *, VxrEvent *event) {
  char *text = vxrIntlBindI18Msg(event->msg);
  recorded().push_back({event->msg->catalog ? event->msg->catalog : "", event->msg->number,
                        event->level, text ? text : ""});
  NysMemoryFree(text);
}

// 2026-03-04 10:00:00 UTC in milliseconds.
constexpr std::int64_t kMorning = 1772618400000LL;
constexpr std::int64_t kDay = 86400000LL;
constexpr const char *kMorningDir = "2026.03.04";

// An event of the level with a message text and its typed parameters ended by 0.
inline VxrEvent *makeEvent(std::int32_t level, const char *text, ...) {
  va_list args;
  va_start(args, text);
  VxrEvent *event = VxrVaAllocEvent(level, nullptr, 0, 0, text, args);
  va_end(args);
  return event;
}

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
    recorded().clear();
    VxrInitFFDCExtensions();
    ASSERT_EQ(VxrOpenToolkit(nullptr), 1);
    VxrInitFFDCExtensions();
    attachRecorder();
    base = qor::test::root() + "/ffdc";
    sources = qor::test::root() + "/sources";
    qor::test::makeDirs(sources);
    VxrObjCfg *trigger = VxrLogMgrGetCfg("ffdc.trigger");
    VxrSetObjCfgProp(trigger, "className", "vxr_levelfilter");
    VxrSetObjCfgProp(trigger, "level", "ERROR");
    VxrReleaseObjCfg(trigger);
  }
  void TearDown() override {
    for (VxrObject *object : held) VxrReleaseObject(object);
    VxrCloseToolkit();
  }

  // The error logger's only listener becomes a recorder.
  void attachRecorder() {
    VxrAddHandlerClass("test_recorder", nullptr, nullptr, nullptr, nullptr, recordProcess,
                       nullptr, nullptr);
    held.push_back(VxrGetObject("test.recorder", "test_recorder"));
    VxrObject *errors = VxrGetObject("vexra.errorLogger", nullptr);
    VxrSetObjProp(errors, "listenerNames", "test.recorder");
    VxrReleaseObject(errors);
  }

  // A capture handler of the file-copy class with the properties (name, value pairs), fed by
  // the logger "app.logger" (all handlers made so far listen to it).
  VxrObject *handler(const std::string &name, const std::vector<std::pair<std::string, std::string>> &props) {
    VxrObjCfg *node = VxrLogMgrGetCfg(name.c_str());
    VxrSetObjCfgProp(node, "className", "vxr_ffdc_filecopy_handler");
    VxrSetObjCfgProp(node, "triggerFilter", "ffdc.trigger");
    for (const auto &p : props) VxrSetObjCfgProp(node, p.first.c_str(), p.second.c_str());
    VxrReleaseObjCfg(node);
    VxrObject *h = VxrGetObject(name.c_str(), nullptr);
    held.push_back(h);
    listeners += (listeners.empty() ? "" : " ") + name;
    if (logger == nullptr) {
      logger = VxrGetObject("app.logger", "vxr_basiclogger");
      held.push_back(logger);
    }
    VxrSetObjProp(logger, "listenerNames", listeners.c_str());
    return h;
  }

  // Logs an event of the level at the time through the logger, as a logging call would.
  void deliver(std::int64_t time, std::int32_t level = VXR_LEVEL_ERROR) {
    VxrEvent *event = makeEvent(level, "something failed", 0);
    ASSERT_NE(event, nullptr);
    event->time = time;
    event->isMessage = 1;
    {
      VxrAPILockGuard guard;
      ASSERT_TRUE(guard.locked());
      logger->cls->FLog(logger, event);
    }
    VxrFreeEvent(event);
  }

  // The texts recorded of a message number of the capture catalogue.
  std::vector<std::string> messages(std::int32_t number) const {
    std::vector<std::string> out;
    for (const Recorded &r : recorded())
      if (r.catalog == VFFDCMSG_CATALOG && r.number == number) out.push_back(r.text);
    return out;
  }
  std::string allMessages() const {
    std::string out;
    for (const Recorded &r : recorded()) out += r.catalog + "/" + std::to_string(r.number) + ": " + r.text + "\n";
    return out;
  }

  std::string source(const std::string &name, const std::string &text) {
    std::string path = sources + "/" + name;
    qor::test::writeFile(path, text);
    return path;
  }

  std::string base;
  std::string sources;
  std::vector<VxrObject *> held;
  VxrObject *logger = nullptr;
  std::string listeners;
};

// A sparse file of the size whose modification time is the given second.
inline void sparseFile(const std::string &path, std::int64_t size, std::time_t modified) {
  std::string dir = path.substr(0, path.rfind('/'));
  qor::test::makeDirs(dir);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(ftruncate(fd, size), 0) << path;
  close(fd);
  timespec times[2] = {{modified, 0}, {modified, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The capture directory name of an event time (the tests run in UTC).
inline std::string dayDir(std::int64_t ms) {
  char date[16];
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(date, sizeof date, "%Y.%m.%d", &tm);
  return date;
}

inline bool exists(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace ffdctest
