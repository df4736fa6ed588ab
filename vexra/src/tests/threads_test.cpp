// Concurrent logging: calls from several threads serialise on the API lock while another thread
// changes the level and the enabled flag that the lock-free level test reads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_root.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_toolkit.h"

namespace {

std::atomic<int> g_records{0};
int g_unlockedCount = 0;  // written only under the API lock
void countRecord(VxrObject *, VxrEvent *) {
  ++g_unlockedCount;
  g_records.fetch_add(1);
}

TEST(Threads, LoggingFromSeveralThreadsWhileTheLevelChanges) {
  ASSERT_EQ(VxrOpenToolkit(nullptr), 1);
  VxrAddHandlerClass("counter", nullptr, nullptr, nullptr, nullptr, countRecord, nullptr, nullptr);
  VxrObject *logger = VxrGetObject("mt", "vxr_basiclogger");
  VxrObject *handler = VxrGetObject("mt.h", "counter");
  VxrAddListener(logger, handler);
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    for (int i = 0; !stop.load(); ++i) {
      VxrSetObjProp(logger, "level", i % 2 ? "MAX" : "ERROR");
      VxrSetObjProp(logger, "logging", i % 3 ? "on" : "off");
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) VxrLogDebugMax(logger, "f.c", "fn", i, "n %1$d", 502, i, 0);
    });
  for (auto &w : writers) w.join();
  stop.store(true);
  changer.join();
  EXPECT_EQ(g_unlockedCount, g_records.load());
  VxrReleaseObject(handler);
  VxrReleaseObject(logger);
  VxrCloseToolkit();
}

// A logger writing basic records into one file of the test's root.
struct FileLogger {
  VxrObject *formatter, *handler, *logger;
  explicit FileLogger(const std::string &file) {
    formatter = VxrGetObject("end.f", "vxr_basicformatter");
    handler = VxrGetObject("end.h", "vxr_filehandler");
    logger = VxrGetObject("end.l", "vxr_basiclogger");
    VxrSetObjProp(handler, "formatterName", "end.f");
    VxrSetObjProp(handler, "fileName", file.c_str());
    VxrSetObjProp(logger, "level", "ALL");
    VxrAddListener(logger, handler);
  }
  void record(const char *what) {
    VxrLogDebugMin(logger, "end.cpp", "record", 1, "a record logged %s, with a parameter", 507, what, 0);
  }
};
FileLogger *g_fileLogger = nullptr;

// An object of the thread's own that logs when the thread ends: made before the library's own
// per-thread state, it ends after it.
struct LogsAtThreadEnd {
  ~LogsAtThreadEnd() { g_fileLogger->record("as its thread ended"); }
};
thread_local LogsAtThreadEnd t_logsAtEnd;

// A record may come after the library's per-thread state of its thread has ended: from an object
// of the thread's own that ends later, or from an exit handler of the process. It is written like
// any other (under AddressSanitizer a use of the ended state is an error).
TEST(Threads, ARecordAfterTheThreadsLibraryStateEndedIsWritten) {
  const std::string file = qor::test::root() + "/end.log";
  const pid_t child = fork();
  if (child == 0) {
    if (VxrOpenToolkit(nullptr) != 1) _exit(2);
    g_fileLogger = new FileLogger(file);
    std::thread([] {
      (void)&t_logsAtEnd;
      g_fileLogger->record("in the thread");
    }).join();
    g_fileLogger->record("in main");
    std::atexit([] { g_fileLogger->record("at exit"); });
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string text = qor::test::readFile(file);
  std::size_t at = 0;
  for (const char *what : {"in the thread", "as its thread ended", "in main", "at exit"}) {
    SCOPED_TRACE(what);
    at = text.find(std::string("a record logged ") + what + ", with a parameter", at);
    EXPECT_NE(at, std::string::npos) << text;
  }
}

}  // namespace
