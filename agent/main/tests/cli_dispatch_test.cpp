// Tests of the command-line dispatch: the message of every result, the options run by a
// scripted daemon (answers, a stop that closes the connection, retried stops), and parsing.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "agent/common/trace/testing/trace_capture.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/common/utility/unix/testing/manual_clock.h"
#include "agent/main/cli_commands.h"
#include "agent/main/tests/scripted_daemon.h"
#include "testing/test_root.h"

namespace qor::agent {
// Checks the way from a command line to the exit status and the message the user sees.
// processCommand parses the arguments, sends the request to a ScriptedDaemon, and turns the answer
// into a status and one message, whose number the tests read back from a TraceCapture. The stop
// option -e follows rules of its own: a closed connection counts as success, and other answers can
// lead to further attempts. The message table and the parsing of an empty option are tested
// directly, without a daemon.
int exitCodeMessage(int option, int code);
}

namespace {

// The message depends on both numbers. Result 0 gives 1 for option 0 but 14 for option 6, and
// result 6 gives 7 for option 1 but 16 for option 6. Results outside the table, such as -1, 67 and
// 1000, fall back to 15.
TEST(ExitCodeMessages, EveryResultHasItsMessage) {
  // {option, result, message}; written out from the product's table.
  const int cases[][3] = {
      {0, 0, 1},    {6, 0, 14},   {6, 1, 15},   {6, 2, 20},   {6, 10, 20},  {6, 4, 18},
      {6, 5, 3},    {1, 6, 7},    {6, 6, 16},   {6, 7, 17},   {6, 63, 17},  {6, 9, 19},
      {6, 11, 4},   {0, 12, 6},   {9, 13, 8},   {7, 14, 21},  {9, 15, 5},   {9, 16, 22},
      {12, 18, 24}, {12, 19, 25}, {0, 20, 0},   {6, 22, 27},  {0, 23, 0},   {6, 24, 23},
      {6, 25, 15},  {8, 26, 29},  {0, 28, 32},  {10, 29, 39}, {10, 30, 34}, {10, 31, 36},
      {10, 32, 37}, {10, 33, 40}, {10, 34, 41}, {10, 35, 42}, {10, 36, 43}, {10, 37, 44},
      {10, 38, 45}, {10, 39, 46}, {10, 40, 47}, {10, 41, 48}, {6, 42, 49},  {6, 43, 50},
      {6, 44, 51},  {6, 45, 52},  {6, 46, 53},  {15, 47, 54}, {16, 48, 55}, {16, 49, 56},
      {16, 50, 57}, {15, 51, 58}, {22, 52, 59}, {22, 53, 60}, {22, 54, 61}, {10, 55, 62},
      {0, 56, 63},  {22, 57, 64}, {0, 58, 31},  {11, 59, 66}, {0, 60, 67},  {6, 61, 68},
      {16, 62, 108}, {27, 64, 117}, {27, 65, 118}, {27, 66, 119}, {6, 3, 15}, {6, 8, 15},
      {6, 17, 15},  {6, 21, 15},  {6, 27, 15},  {6, -1, 15},  {6, 67, 15},  {6, 1000, 15},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("option " + std::to_string(c[0]) + " result " + std::to_string(c[1]));
    EXPECT_EQ(qor::agent::exitCodeMessage(c[0], c[1]), c[2]);
  }
}

// An empty string counts as an option and goes to the daemon, while a command line with no option
// at all is a usage error (1).
TEST(Parse, TheEmptyOptionIsTheInventoryScan) {
  char *argv[] = {const_cast<char *>("qoragent"), const_cast<char *>("")};
  CliCommand command = {};
  ASSERT_EQ(parse(2, argv, &command), 0);
  EXPECT_EQ(command.command.id, 4);
  EXPECT_EQ(command.command.daemon, 1);
  char *none[] = {const_cast<char *>("qoragent")};
  EXPECT_EQ(parse(1, none, &command), 1);
}

using qor::test::ScriptedDaemon;

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = qor::test::root() + "/data";
    qor::test::makeDirs(dir);
    snprintf(baseDataDir, sizeof baseDataDir, "%s", dir.c_str());
    path_ = dir + "/clisock";
    // The loggers only have to be non-null here. The int behind them is no VxrObject, so nothing
    // may use them as one; capture_ collects the messages.
    messageLogger = reinterpret_cast<VxrObject *>(&standIn_);
    consoleLogger = reinterpret_cast<VxrObject *>(&standIn_);
  }
  // The pointers lead to a member of this fixture, so they are cleared before it is destroyed.
  void TearDown() override {
    messageLogger = nullptr;
    consoleLogger = nullptr;
  }
  // Takes the strings by value so that argv can point to writable characters that live until
  // processCommand returns.
  int process(std::vector<std::string> args) {
    std::vector<char *> argv{const_cast<char *>("qoragent")};
    for (std::string &a : args) argv.push_back(&a[0]);
    return processCommand(static_cast<int>(argv.size()), argv.data());
  }
  std::vector<int> messages() const {
    std::vector<int> numbers;
    for (const auto &m : capture_.messages()) numbers.push_back(m.number);
    return numbers;
  }
  qor::test::TraceCapture capture_;
  std::string path_;
  int standIn_ = 0;
};

// The exit status is not simply the answer: 19, 44 and 45 end with status 0, while 26, 39 and 62
// pass through. The message follows the answer in both cases.
TEST_F(DispatchTest, TheDaemonsAnswerBecomesTheExitStatusAndItsMessage) {
  const struct {
    std::vector<std::string> args;
    int32_t answer;
    int status;
    int message;
  } cases[] = {
      {{"-s"}, 19, 0, 25},         {{"-dump_cmds"}, 0, 0, 14}, {{"-p"}, 39, 39, 46},
      {{"-hw"}, 62, 62, 108},      {{"-param", "x"}, 44, 0, 51}, {{"-reload"}, 26, 26, 29},
      {{"-selfupdate"}, 45, 0, 52},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0]);
    size_t before = messages().size();
    {
      // The inner scope ends this daemon before the next case opens the same socket path.
      ScriptedDaemon daemon(path_, {c.answer});
      EXPECT_EQ(process(c.args), c.status);
    }
    ASSERT_EQ(messages().size(), before + 1);
    EXPECT_EQ(messages().back(), c.message);
  }
}

TEST_F(DispatchTest, WithoutADaemonTheOptionCannotRun) {
  EXPECT_EQ(process({"-dump_cmds"}), 6);
  EXPECT_EQ(messages(), std::vector<int>{16});
}

TEST_F(DispatchTest, AStopThatClosesTheConnectionStoppedTheAgent) {
  {
    // The scripted -1 closes the connection without an answer, which for -e means the agent
    // stopped: result 5, message 3.
    ScriptedDaemon daemon(path_, {-1});
    EXPECT_EQ(process({"-e"}), 5);
    daemon.join();
    EXPECT_EQ(daemon.ids(), std::vector<int>{1});
  }
  EXPECT_EQ(messages(), std::vector<int>{3});
  // Result 6 gives message 7 here and not 16, because -e is option 1.
  EXPECT_EQ(process({"-e"}), 6);  // nothing to stop
  EXPECT_EQ(messages(), (std::vector<int>{3, 7}));
}

TEST_F(DispatchTest, AStopWithoutAFinalAnswerIsRepeated) {
  qor::sys::ManualClock clock;  // the second between attempts passes at once
  qor::sys::ScopedSystem scope(clock);
  {
    // Two answers that end nothing, then the daemon is gone: it stopped.
    ScriptedDaemon daemon(path_, {3, 8});
    EXPECT_EQ(process({"-e"}), 5);
    daemon.join();
    EXPECT_EQ(daemon.ids(), (std::vector<int>{1, 1}));
  }
  // One sleep follows each of the two answers. The third attempt finds no daemon, and since
  // earlier ones did reach it, the result is 5 and not 6.
  EXPECT_EQ(clock.sleeps(), 2);
  {
    // Never a final answer: six attempts, the last answer stands.
    ScriptedDaemon daemon(path_, {3, 3, 3, 3, 3, 13});
    // The sixth answer, 13, becomes the status; the 3 of the five attempts before it is dropped.
    EXPECT_EQ(process({"-e"}), 13);
    daemon.join();
    EXPECT_EQ(daemon.ids().size(), 6u);
  }
}

}  // namespace
