// The queue tests' fixture: clock, caches, gate and the fake command table.
#include "agent/main/tests/queue_fixture.h"

#include <string.h>

#include "agent/cache/prop_cache.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/main/scheduler.h"
#include "agent/main/task_manager.h"
#include "testing/test_root.h"

namespace qor::test {

// Global because the fake commands are plain functions that get no pointer to the fixture. The
// index is the command's id.
FakeCommand fakes[COMMAND_COUNT];

namespace {

// Each id gets its own instance and so its own address, which lets the queue tell commands apart
// by function.
template <int N>
int fakeCommand(CommandSchedule *schedule, void *) {
  FakeCommand &f = fakes[N];
  ++f.calls;
  // Stored as a copy, so later changes to the queue's entry don't alter the record.
  if (schedule != nullptr) f.schedules.push_back(*schedule);
  return f.action ? f.action() : f.result;
}

template <int... N>
void fillFakes(DefCommand *table, std::integer_sequence<int, N...>) {
  ((table[N].fn = fakeCommand<N>), ...);
}

}  // namespace

// The manual clock comes first so that the later steps run on it, and cacheDir must be set before
// createCache uses it.
void QueueFixture::SetUp() {
  scope_ = std::make_unique<qor::sys::ScopedSystem>(clock_);
  std::string dir = root() + "/cache";
  makeDirs(dir);
  snprintf(cacheDir, sizeof cacheDir, "%s", dir.c_str());
  ASSERT_EQ(createCache(), 0);
  ASSERT_EQ(init_taskmgr(), 0);
  stopping_agent = 0;
  for (FakeCommand &f : fakes) f = FakeCommand();
  // Starts from the real table, so all fields but the functions keep their real values.
  memcpy(table_, defCommands, sizeof table_);
  fillFakes(table_, std::make_integer_sequence<int, COMMAND_COUNT>());
  queue_ = {createMutex(), {}, table_, nullptr, nullptr};
  ASSERT_NE(queue_.mutex, nullptr);
}

void QueueFixture::TearDown() {
  close_taskmgr();
  deleteMutex(queue_.mutex);
  if (queue_.backups != nullptr) deleteList(queue_.backups);
  // The real clock returns last, after everything set up under the manual one is gone.
  scope_.reset();
}

int64_t QueueFixture::now() const {
  return const_cast<qor::sys::ManualClock &>(clock_).wallNanos() / 1000000000LL;
}

std::string QueueFixture::cmdsFile() const { return std::string(cacheDir) + "/cmds.properties"; }

void QueueFixture::initQueue() { ASSERT_EQ(qor::agent::initCommandQueue(queue_), 0); }

int QueueFixture::pass(int expectedResult) {
  // A preset that shows up in the result if the pass reports no wait.
  int wait = -100;
  EXPECT_EQ(qor::agent::scheduleCommands(queue_, &wait), expectedResult);
  return wait;
}

}  // namespace qor::test
