// What the queue and scheduler tests share: a clock that moves only when told, the caches in the
// test root, the task gate, and a queue over a table of fake commands whose results the test
// scripts.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/common/utility/unix/testing/manual_clock.h"
#include "agent/main/command_queue.h"

namespace qor::test {

// One fake command: its calls, the schedules it got, and what it answers.
struct FakeCommand {
  int calls = 0;
  std::vector<CommandSchedule> schedules;
  int result = 1;
  std::function<int()> action;  // when set, called instead of answering result
};
extern FakeCommand fakes[COMMAND_COUNT];

class QueueFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The wall clock in seconds.
  int64_t now() const;
  void advance(int64_t seconds) { clock_.advanceSeconds(seconds); }
  CommandQueueEntry &entry(int id) { return queue_.cache.entries[id]; }
  CommandFunction fn(int id) const { return table_[id].fn; }
  std::string cmdsFile() const;
  // A fresh queue as the commands thread's initialisation makes it.
  void initQueue();
  // One pass; the wait it reports.
  int pass(int expectedResult = 0);

  qor::sys::ManualClock clock_;
  std::unique_ptr<qor::sys::ScopedSystem> scope_;
  DefCommand table_[COMMAND_COUNT];
  CommandQueue queue_ = {};
};

}  // namespace qor::test
