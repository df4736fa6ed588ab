// Tests of the command channel in one process: the request layout of every daemon option, the
// client's view of a missing daemon, and the daemon's side with slow, partial, hostile and
// vanishing clients and the stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "agent/common/trace/testing/trace_capture.h"
#include "agent/common/utility/agent_globals.h"
#include "agent/main/cli_commands.h"
#include "agent/main/service.h"
#include "agent/main/tests/scripted_daemon.h"
#include "agent/main/unix/common/cli_channel.h"
#include "testing/test_root.h"

namespace {

using std::chrono::milliseconds;

// Exercises both ends of the command channel over a Unix socket named clisock in the test's data
// directory. The client half goes through parse and runDaemonCommand and meets a ScriptedDaemon
// that records the bytes it receives. The daemon half opens the real socket with initServer, and
// the tests play the client by hand with connectRaw and answerOf. There the calls follow a fixed
// order: waitClientRequest, readService, answService, with handleCLIRequest covering one whole
// exchange. Both halves find the socket through the global baseDataDir, so the fixture sets it
// before anything else runs.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qor::test::root() + "/data";
    qor::test::makeDirs(dir_);
    snprintf(baseDataDir, sizeof baseDataDir, "%s", dir_.c_str());
    path_ = dir_ + "/clisock";
  }
  // A raw client connection to the daemon's socket.
  int connectRaw() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    strcpy(a.sun_path, path_.c_str());
    // The connection completes in the listen backlog before the daemon's side accepts it, so a
    // test can connect and write first and call waitClientRequest afterwards on the same thread.
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    return fd;
  }
  // Blocks until the daemon answers or closes. A close, an error or fewer than four bytes gives
  // -1000, which no test uses as a real answer.
  static int32_t answerOf(int fd) {
    int32_t answer = -999;
    if (read(fd, &answer, sizeof answer) != sizeof answer) answer = -1000;
    return answer;
  }
  std::string dir_, path_;
};

TEST_F(ChannelTest, EveryDaemonOptionIsSentInTheRequestLayout) {
  const struct {
    // The option and its arguments as typed, without the program name, so the count sent in the
    // request is args.size() - 1.
    std::vector<std::string> args;
  } cases[] = {
      {{"-e"}}, {{"-p"}}, {{""}}, {{"-reload"}}, {{"-sslreload"}}, {{"-s"}}, {{"-sw"}}, {{"-hw"}},
      {{"-param", "catalog"}}, {{"-read_parameters", "file", "a", "b", "c", "d", "e", "f", "g"}},
      {{"-prepare_upload"}}, {{"-dump_cmds"}}, {{"-set", "trace_level", "MAX"}},
      {{"-swscan", std::string(511, 'x')}}, {{"-scanfs", "/"}}, {{"-fullhw"}}, {{"-selfupdate"}},
      {{"-selfupdate", "force"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<char *> argv{const_cast<char *>("qoragent")};
    for (const std::string &a : c.args) argv.push_back(const_cast<char *>(a.c_str()));
    CliCommand command = {};
    ASSERT_EQ(parse(static_cast<int>(argv.size()), argv.data(), &command), 0);
    ASSERT_EQ(command.command.daemon, 1);
    qor::test::ScriptedDaemon daemon(path_, {19});
    EXPECT_EQ(runDaemonCommand(&command), 19);
    daemon.join();
    ASSERT_EQ(daemon.requests().size(), 1u);
    const std::string &received = daemon.requests()[0];
    // Two 32-bit integers and ten slots of 512 bytes: 8 + 5120 = 5128, whatever the number of
    // arguments.
    ASSERT_EQ(received.size(), 5128u);
    std::string expected(5128, '\0');
    int32_t head[2] = {command.command.id, static_cast<int32_t>(c.args.size() - 1)};
    memcpy(&expected[0], head, sizeof head);
    // For -set, trace_level lands at byte 8 and MAX at byte 520. The 511 characters of -swscan
    // leave just the last byte of the slot for its zero. All bytes after an argument are expected
    // to be zero, so leftovers in the request would fail the comparison.
    for (size_t i = 1; i < c.args.size(); ++i)
      memcpy(&expected[8 + (i - 1) * 512], c.args[i].data(), c.args[i].size());
    EXPECT_EQ(received, expected);
  }
}

TEST_F(ChannelTest, TheCommandLineTellsAMissingDaemonFromABrokenOne) {
  CliCommand command = {};
  ASSERT_EQ(getCommand("-dump_cmds", &command), 0);
  EXPECT_EQ(runDaemonCommand(&command), 6);  // no socket, no lock
  {
    // A socket file whose listener is gone: refused.
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    strcpy(a.sun_path, path_.c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // Closing the descriptor does not remove the file made by bind, so the client finds a path on
    // which nobody listens.
    close(stale);
  }
  EXPECT_EQ(runDaemonCommand(&command), 6);
  // A daemon holding the lock without its socket: a failure of its own.
  unlink(path_.c_str());
  int lock = open((dir_ + "/.agentpid.dat").c_str(), O_RDWR | O_CREAT, 0644);
  // The lock must belong to another process: fcntl locks never conflict within one process. A
  // child does not inherit its parent's locks either, so the child takes the lock itself and keeps
  // it until it is killed.
  pid_t holder = fork();
  if (holder == 0) {
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    if (fcntl(lock, F_SETLK, &l) != 0) _exit(1);
    pause();
    _exit(0);
  }
  std::this_thread::sleep_for(milliseconds(100));
  qor::test::TraceCapture capture;
  EXPECT_EQ(runDaemonCommand(&command), 4);
  EXPECT_TRUE(capture.saw("daemon is running but CLI is not able to communicate with it"));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(lock);
}

// parse fails with 1 before anything is sent: 512 characters leave no room for the ending zero,
// -swscan needs an argument, and -selfupdate takes at most one.
TEST_F(ChannelTest, ArgumentsTheirSlotCannotHoldAreAUsageError) {
  std::string tooLong(512, 'y');
  char *argv[] = {const_cast<char *>("qoragent"), const_cast<char *>("-param"), &tooLong[0]};
  CliCommand command = {};
  EXPECT_EQ(parse(3, argv, &command), 1);
  char *bare[] = {const_cast<char *>("qoragent"), const_cast<char *>("-swscan")};
  EXPECT_EQ(parse(2, bare, &command), 1);
  char *two[] = {const_cast<char *>("qoragent"), const_cast<char *>("-selfupdate"),
                 const_cast<char *>("a"), const_cast<char *>("b")};
  EXPECT_EQ(parse(4, two, &command), 1);
}

// A message starts with two 32-bit integers, the code and the length of the text after it. A
// refused message leaves the caller's code as it was.
TEST(StartPipe, MessagesAreReadWholeAndOverlongOnesRefused) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int32_t good[2] = {12, 0};
  ASSERT_EQ(write(fds[1], good, sizeof good), 8);
  int32_t huge[2] = {7, 5000};
  ASSERT_EQ(write(fds[1], huge, sizeof huge), 8);
  // With the write end closed, a get_msg that tried to read the announced text would meet the end
  // of the pipe instead of blocking.
  close(fds[1]);
  int code = -1;
  EXPECT_EQ(get_msg(fds[0], &code), 0);
  EXPECT_EQ(code, 12);
  EXPECT_EQ(get_msg(fds[0], &code), 1);  // 5000 bytes of text announced: refused
  EXPECT_EQ(code, 12);
  close(fds[0]);
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(put_msg(fds[1], 23, nullptr, 0), 0);
  // Without this close the second get_msg would wait for more data and never see the end.
  close(fds[1]);
  EXPECT_EQ(get_msg(fds[0], &code), 0);
  EXPECT_EQ(code, 23);
  EXPECT_EQ(get_msg(fds[0], &code), 1);  // the end of the pipe
  close(fds[0]);
}

class ChannelServerTest : public ChannelTest {
 protected:
  void SetUp() override {
    // The base goes first because initServer places its socket under baseDataDir.
    ChannelTest::SetUp();
    ASSERT_EQ(initServer(), CHANNEL_OK);
  }
  void TearDown() override { closeServer(); }
  // Builds a full-sized request with empty slots. The id and the count are copied in unchecked, so
  // tests can send values that parse would never produce.
  static std::string request(int32_t id, int32_t count) {
    std::string bytes(sizeof(CliRequest), '\0');
    memcpy(&bytes[0], &id, 4);
    memcpy(&bytes[4], &count, 4);
    return bytes;
  }
};

TEST_F(ChannelServerTest, HostileRequestsAreRefusedAndTheNextIsServed) {
  const struct {
    const char *name;
    std::string bytes;
    int32_t answer;
  } cases[] = {
      {"an id out of range", request(99, 0), 1},
      {"a negative id", request(-5, 0), 1},
      {"too many arguments", request(22, 11), 1},
      {"a negative argument count", request(22, -1), 1},
      {"arguments without a terminator", [] {
         std::string b = request(22, 10);
         // Fills all ten slots from byte 8 on, so the argument area holds no zero at all.
         memset(&b[8], 'z', 5120);
         return b;
       }(), 53},  // -set runs with every slot ended at its last byte: no such key
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int fd = connectRaw();
    // A second thread writes because this one is about to read; a socket buffer smaller than the
    // request would otherwise block the write for good.
    std::thread client([&] { ASSERT_EQ(write(fd, c.bytes.data(), c.bytes.size()), 5128); });
    EXPECT_EQ(handleCLIRequest(), c.answer);
    client.join();
    EXPECT_EQ(answerOf(fd), c.answer);
    close(fd);
  }
  // Even with a count of 2, checkCliRequest ends all ten slots at byte 511, including the eight
  // that the count leaves out.
  CliRequest r = {};
  memset(r.parms, 'z', sizeof r.parms);
  r.serviceId = 22;
  r.parm_num = 2;
  EXPECT_EQ(checkCliRequest(&r), 0);
  for (auto &slot : r.parms) EXPECT_EQ(strlen(slot), 511u);
}

TEST_F(ChannelServerTest, PiecesWithShortPausesMakeOneRequest) {
  int fd = connectRaw();
  std::string bytes = request(21, 3);
  memcpy(&bytes[8], "first", 5);
  std::thread client([&] {
    // Six writes, five of 1000 bytes and one of 128, spread over about 300 ms, well inside the
    // read limit of about five seconds.
    for (size_t at = 0; at < bytes.size(); at += 1000) {
      ASSERT_GT(write(fd, bytes.data() + at, std::min<size_t>(1000, bytes.size() - at)), 0);
      std::this_thread::sleep_for(milliseconds(50));
    }
  });
  ASSERT_EQ(waitClientRequest(), CHANNEL_OK);
  CliRequest got = {};
  EXPECT_EQ(readService(&got), CHANNEL_OK);
  client.join();
  EXPECT_EQ(got.serviceId, 21);
  EXPECT_EQ(got.parm_num, 3);
  EXPECT_STREQ(got.parms[0], "first");
  CliAnswer answer = {0};
  EXPECT_EQ(answService(&answer), CHANNEL_OK);
  EXPECT_EQ(answerOf(fd), 0);
  close(fd);
}

TEST_F(ChannelServerTest, APartialRequestEndsAtOnceWhenTheClientGoes) {
  int fd = connectRaw();
  // Only the id arrives: 0x15 is 21 with the low byte first, and 5124 bytes are still owed.
  ASSERT_EQ(write(fd, "\x15\0\0\0", 4), 4);
  close(fd);
  ASSERT_EQ(waitClientRequest(), CHANNEL_OK);
  CliRequest got = {};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(readService(&got), CHANNEL_FAILED);
  // Far below the read limit, which shows that the closed connection ended the read and not the
  // timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
}

TEST_F(ChannelServerTest, AClientThatSendsNothingIsDroppedAfterTheLimit) {
  int silent = connectRaw();
  // Connected second, this client waits in the backlog behind the silent one with its request
  // already buffered.
  int next = connectRaw();
  std::string bytes = request(21, 0);
  ASSERT_EQ(write(next, bytes.data(), bytes.size()), 5128);
  qor::test::TraceCapture capture;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(handleCLIRequest(), CHANNEL_TIMED_OUT);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, milliseconds(4900));
  EXPECT_LT(waited, milliseconds(7000));
  EXPECT_TRUE(capture.saw("readService: read timeout expired"));
  EXPECT_EQ(answerOf(silent), -1000);  // closed without an answer
  // The next connection is served (the dump fails here: no queue in this process).
  EXPECT_EQ(handleCLIRequest(), 1);
  EXPECT_EQ(answerOf(next), 1);
  close(silent);
  close(next);
}

TEST_F(ChannelServerTest, AStopIsSeenBeforeWaitingConnections) {
  int fd = connectRaw();
  // The connection is already pending here, so the wait finds both a client and a stop and must
  // choose the stop.
  EXPECT_EQ(stopServer(), CHANNEL_OK);
  EXPECT_EQ(waitClientRequest(), CHANNEL_STOP);
  EXPECT_EQ(waitClientRequest(), CHANNEL_STOP);  // the pipe is never drained
  close(fd);
  // A stop while a request is being read ends the read.
  closeServer();
  ASSERT_EQ(initServer(), CHANNEL_OK);
  fd = connectRaw();
  ASSERT_EQ(waitClientRequest(), CHANNEL_OK);
  // The client sends nothing, so readService is still waiting when the stop comes. The result is
  // CHANNEL_FAILED and not CHANNEL_TIMED_OUT.
  std::thread stopper([] {
    std::this_thread::sleep_for(milliseconds(100));
    stopServer();
  });
  CliRequest got = {};
  EXPECT_EQ(readService(&got), CHANNEL_FAILED);
  stopper.join();
  close(fd);
}

TEST_F(ChannelServerTest, AClientThatLeavesBeforeItsAnswerCostsNothing) {
  int fd = connectRaw();
  std::string bytes = request(21, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), 5128);
  ASSERT_EQ(waitClientRequest(), CHANNEL_OK);
  CliRequest got = {};
  ASSERT_EQ(readService(&got), CHANNEL_OK);
  // The client goes after its request was read, so the answer is written to a closed peer, which
  // by default raises SIGPIPE.
  close(fd);
  CliAnswer answer = {0};
  EXPECT_EQ(answService(&answer), CHANNEL_FAILED);  // no SIGPIPE, no end of the process
}

}  // namespace
