// Socket Streams against loopback peers that this test runs: time limits, peer behaviour, the
// address loop and the stop pipes.
#include "agent/common/utility/stream/socket_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "agent/common/utility/unix/testing/forwarding.h"
#include "testing/test_root.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs socket Streams against loopback peers in the same process and checks both the results and
// the time they took. A Listener plays the peer and a Client owns the Stream under test. The
// fixtures set up and close the shared socket state around each test, because a stop request ends
// the current wait and also those that follow it. Where loopback cannot give the wanted addresses
// or errors, a replacement system object is installed for the scope, and it takes its data from
// globals or notes its calls there.
long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A loopback listener of the test; port 0 lets the system pick a free port.
struct Listener {
  explicit Listener(int family = AF_INET, int backlog = 16, int port = 0) {
    fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // Lets the bind succeed while old connections on the same port are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Large enough for either family, and zeroed so that the fields not set below are zero.
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET6) {
      auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      a->sin6_port = htons(static_cast<uint16_t>(port));
      // Without this the IPv6 socket could claim the IPv4 side of the port as well, and a listener
      // of each family could not share one port number.
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
      len = sizeof *a;
    } else {
      auto *a = reinterpret_cast<sockaddr_in *>(&ss);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a->sin_port = htons(static_cast<uint16_t>(port));
      len = sizeof *a;
    }
    // The steps stop at the first failure. getsockname overwrites ss with the bound address, which
    // is where a port picked by the system becomes known.
    ok = bind(fd, reinterpret_cast<sockaddr *>(&ss), len) == 0 && listen(fd, backlog) == 0 &&
         getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len) == 0;
    this->port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port
                                          : reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
  }
  ~Listener() { close(fd); }
  // Blocks until a connection is queued. The caller owns the returned descriptor.
  int acceptOne() const { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
  int fd;
  int port;
  bool ok;
};

// Connections that fill a listener's queue that nobody accepts.
std::vector<int> fillBacklog(int port) {
  std::vector<int> fillers;
  // A queue of length 0 may still take a connection, so eight attempts are made to be sure that it
  // is full.
  for (int i = 0; i < 8; ++i) {
    // Non-blocking, because a connect to the full queue would otherwise hang here.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    // The descriptors stay open to keep the queue full; the caller closes them once the wait under
    // test is over.
    fillers.push_back(fd);
  }
  return fillers;
}

struct Client {
  Client(const std::string &host, int port, int32_t timeout)
      : s(newSocketStream(host.data(), static_cast<int32_t>(host.size()),
                          static_cast<uint16_t>(port), timeout)) {}
  // Close needs impl, so it comes before the Stream is freed. It also runs when open failed or was
  // never called.
  ~Client() {
    s->close(s->impl);
    closeSocketStream(s);
  }
  int32_t open() { return s->open(s->impl); }
  // The last slot argument is 0 throughout; the time limit in force is the one given to the
  // constructor.
  int32_t read(void *buf, int32_t n) { return s->read(s->impl, buf, n, 0); }
  int32_t write(const void *data, int32_t n) { return s->write(s->impl, data, n, 0); }
  // Read from the Stream on each call, so it follows open and close. It is -1 after a failed open.
  int fd() const { return static_cast<SocketStreamImpl *>(s->impl)->descriptor; }
  Stream *s;
};

class SocketTest : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs without the socket state.
  void SetUp() override { ASSERT_EQ(initSocketIF(), 0); }
  void TearDown() override { closeSocketIF(); }
};

TEST(SocketLiterals, FamiliesAreToldApart) {
  struct {
    const char *text;
    int v4, v6;
  } cases[] = {{"127.0.0.1", 1, 0}, {"::1", 0, 1},           {"fe80::1:2", 0, 1},
               {"localhost", 0, 0}, {"1.2.3", 0, 0},         {"256.1.1.1", 0, 0},
               {"", 0, 0},          {"::ffff:1.2.3.4", 0, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isIpv4Literal(c.text), c.v4);
    EXPECT_EQ(isIpv6Literal(c.text), c.v6);
  }
  EXPECT_EQ(isIpv4Literal(nullptr), 0);
}

TEST_F(SocketTest, RoundTripOfManyBytesOverIPv4AndIPv6AndAName) {
  struct Target {
    int family;
    const char *host;
  } targets[] = {{AF_INET, "127.0.0.1"}, {AF_INET6, "::1"}, {AF_INET, "localhost"}};
  // 3 MiB is 48 times the peer's 64 KiB buffer, so the transfer cannot pass in one piece.
  std::string payload(3 << 20, '\0');
  // The i / 7 term keeps the pattern from repeating every 256 bytes, so lost or swapped blocks
  // show up in the comparison.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 131 + i / 7);
  for (const Target &t : targets) {
    SCOPED_TRACE(t.host);
    Listener peer(t.family);
    ASSERT_TRUE(peer.ok);
    // The peer takes in the whole payload before it answers. If it echoed piece by piece while the
    // client was still writing, both sides could block on full buffers.
    std::thread echo([&] {
      int fd = peer.acceptOne();
      std::string got;
      char buf[65536];
      while (got.size() < payload.size()) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      // The socket is blocking, so one send queues everything. MSG_NOSIGNAL turns a vanished
      // client into an error instead of a SIGPIPE that would end the test program.
      send(fd, got.data(), got.size(), MSG_NOSIGNAL);
      close(fd);
    });
    Client c(t.host, peer.port, 5);
    ASSERT_EQ(c.open(), 0);
    EXPECT_TRUE(fcntl(c.fd(), F_GETFD) & FD_CLOEXEC);
    // The full length comes back from one call, however many sends it took.
    EXPECT_EQ(c.write(payload.data(), static_cast<int32_t>(payload.size())),
              static_cast<int32_t>(payload.size()));
    std::string back;
    std::vector<char> buf(100000);
    int32_t n;
    while ((n = c.read(buf.data(), static_cast<int32_t>(buf.size()))) > 0)
      back.append(buf.data(), static_cast<size_t>(n));
    EXPECT_EQ(n, ZYL_STREAM_END) << "the peer closed the connection";
    EXPECT_TRUE(back == payload);
    echo.join();
  }
}

TEST_F(SocketTest, DescriptorsAbove1023WaitLikeAnyOther) {
  // dup takes the lowest free number, so the loop uses up the numbers to 1100 and the sockets
  // opened next lie above them. select cannot handle descriptors from 1024 on, so waiting for
  // these needs another call such as poll.
  std::vector<int> filler;
  while (filler.empty() || filler.back() < 1100) filler.push_back(dup(0));
  Listener peer;
  Client c("127.0.0.1", peer.port, 1);
  ASSERT_EQ(c.open(), 0);
  EXPECT_GT(c.fd(), 1023);
  int accepted = peer.acceptOne();
  ASSERT_EQ(send(accepted, "abc", 3, MSG_NOSIGNAL), 3);
  char buf[8];
  EXPECT_EQ(c.read(buf, sizeof buf), 3);
  EXPECT_EQ(c.write("xyz", 3), 3);
  // The three bytes are consumed and the peer stays silent, so the one-second limit ends this
  // read.
  EXPECT_EQ(c.read(buf, sizeof buf), ZYL_STREAM_IO_ERROR) << "the read limit still holds";
  close(accepted);
  for (int fd : filler) close(fd);
}

TEST_F(SocketTest, SilentPeerEndsTheReadAtTheLimit) {
  Listener peer;
  // Nobody accepts these connections. The kernel completes the handshake from the listen queue, so
  // both opens still succeed.
  Client patient("127.0.0.1", peer.port, 1), hasty("127.0.0.1", peer.port, 0);
  ASSERT_EQ(patient.open(), 0);
  ASSERT_EQ(hasty.open(), 0);
  char buf[16];
  auto start = Clock::now();
  EXPECT_EQ(hasty.read(buf, sizeof buf), ZYL_STREAM_IO_ERROR);
  EXPECT_LT(msSince(start), 100) << "timeout 0 only polls";
  start = Clock::now();
  EXPECT_EQ(patient.read(buf, sizeof buf), ZYL_STREAM_IO_ERROR);
  // The lower bound stays under the 1000 ms limit to allow for rounding, and the upper one leaves
  // room for a busy machine.
  EXPECT_GE(msSince(start), 900);
  EXPECT_LT(msSince(start), 2000);
}

TEST_F(SocketTest, PeerThatNeverReadsEndsTheSendAtTheLimit) {
  Listener peer;
  Client c("127.0.0.1", peer.port, 1);
  ASSERT_EQ(c.open(), 0);
  // Held open without reading. Closing it early would end the send with a connection error instead
  // of the time limit.
  int held = peer.acceptOne();
  // Small buffers on both sides make the send stall soon.
  int small = 4096;
  setsockopt(c.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(held, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  // 64 MiB is far more than the buffers can take in, so the send cannot finish.
  std::string big(64 << 20, 'x');
  auto start = Clock::now();
  // Part of the data was sent, yet the result is the error and not a partial count.
  EXPECT_EQ(c.write(big.data(), static_cast<int32_t>(big.size())), ZYL_STREAM_IO_ERROR);
  EXPECT_GE(msSince(start), 900);
  EXPECT_LT(msSince(start), 2500);
  close(held);
}

TEST_F(SocketTest, FullBacklogEndsTheConnectAtTheLimit) {
  Listener peer(AF_INET, 0);
  std::vector<int> fillers = fillBacklog(peer.port);
  Client c("127.0.0.1", peer.port, 1);
  auto start = Clock::now();
  EXPECT_EQ(c.open(), ZYL_STREAM_IO_ERROR);
  EXPECT_GE(msSince(start), 900);
  EXPECT_LT(msSince(start), 2500);
  // A failed open leaves no descriptor behind.
  EXPECT_EQ(c.fd(), -1);
  for (int fd : fillers) close(fd);
}

// A resolver that hands out a fixed list of IPv4 loopback ports, in order.
std::vector<int> g_fakePorts;
// Only the lookup and the release of its result are replaced; creating and connecting sockets
// stays with the base class.
struct FakeResolver : qor::sys::Forwarding {
  int resolve(const char *, const char *, const addrinfo *, addrinfo **list) override;
  void freeResolved(addrinfo *list) override;
};
int FakeResolver::resolve(const char *, const char *, const addrinfo *, addrinfo **list) {
  // An empty port list plays the part of an unknown name.
  if (g_fakePorts.empty()) return EAI_NONAME;
  // tail points at the link to fill next, so nodes are added at the end and the list keeps the
  // order of g_fakePorts, which is the order of the connection attempts.
  addrinfo *head = nullptr, **tail = &head;
  for (int port : g_fakePorts) {
    auto *a = new sockaddr_in{};
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(static_cast<uint16_t>(port));
    auto *node = new addrinfo{};
    node->ai_family = AF_INET;
    node->ai_socktype = SOCK_STREAM;
    node->ai_addr = reinterpret_cast<sockaddr *>(a);
    node->ai_addrlen = sizeof *a;
    *tail = node;
    tail = &node->ai_next;
  }
  *list = head;
  return 0;
}
// Has to be replaced together with resolve: these nodes come from new, and the system's
// freeaddrinfo must not get them.
void FakeResolver::freeResolved(addrinfo *list) {
  while (list != nullptr) {
    // Read before the node is deleted, as the link lives inside it.
    addrinfo *next = list->ai_next;
    // Cast back to the type that was allocated, since deleting through a sockaddr pointer would be
    // undefined.
    delete reinterpret_cast<sockaddr_in *>(list->ai_addr);
    delete list;
    list = next;
  }
}

TEST_F(SocketTest, RefusedFirstAddressGoesOnToTheSecond) {
  Listener peer;
  // Nothing listens on this port, so the connect is refused at once and the two-second limit plays
  // no part.
  int closedPort = qor::test::freeTcpPort();
  g_fakePorts = {closedPort, peer.port};
  FakeResolver fake;
  qor::sys::ScopedSystem use(fake);
  // The port 0 given here is ignored; the resolver puts its own ports into the addresses.
  Client c("server.example", 0, 2);
  EXPECT_EQ(c.open(), 0);
  // A connection in the peer's queue shows that the second address was really used.
  int accepted = peer.acceptOne();
  EXPECT_GE(accepted, 0);
  close(accepted);

  // With no address left after the refusal, the open fails.
  g_fakePorts = {closedPort};
  Client refused("server.example", 0, 2);
  EXPECT_EQ(refused.open(), ZYL_STREAM_IO_ERROR);
  // A failed lookup ends in the same code as a refused connection.
  g_fakePorts = {};
  Client unknown("server.example", 0, 2);
  EXPECT_EQ(unknown.open(), ZYL_STREAM_IO_ERROR);
}

// The first connection attempt ends as one to an unreachable host does (loopback cannot produce
// it): the connect is reported pending, and the socket's error then says EHOSTUNREACH.
struct UnreachableFirst : FakeResolver {
  int attempts = 0;
  // Set once the false error has been handed out, so the second attempt gets its true result.
  bool judged = false;
  int connect(int fd, const sockaddr *address, socklen_t length) override {
    // The real connect runs first, so the descriptor is in a genuine connecting or connected state
    // when the caller waits on it.
    int rc = FakeResolver::connect(fd, address, length);
    // Calls after the first pass through unchanged, and so does a first call that failed for a
    // reason other than being in progress.
    if (attempts++ > 0 || (rc != 0 && errno != EINPROGRESS)) return rc;
    // Even an immediate success is reported as pending, which sends the caller on to wait and then
    // ask for SO_ERROR.
    errno = EINPROGRESS;
    return -1;
  }
  int getSocketOption(int fd, int level, int name, void *value, socklen_t *length) override {
    int rc = FakeResolver::getSocketOption(fd, level, name, value, length);
    if (rc == 0 && level == SOL_SOCKET && name == SO_ERROR && !judged) {
      judged = true;
      *static_cast<int *>(value) = EHOSTUNREACH;
    }
    return rc;
  }
};

TEST_F(SocketTest, UnreachableFirstAddressGoesOnToTheSecond) {
  Listener peer;
  // The same live port twice: the first attempt fails only through the override, and the second
  // can succeed.
  g_fakePorts = {peer.port, peer.port};
  UnreachableFirst unreachable;
  qor::sys::ScopedSystem use(unreachable);
  Client c("server.example", 0, 2);
  EXPECT_EQ(c.open(), 0);
  EXPECT_TRUE(unreachable.judged);
  EXPECT_EQ(unreachable.attempts, 2);
  for (int i = 0; i < 2; ++i) {
    int accepted = peer.acceptOne();  // the first attempt reached the loopback peer all the same
    if (accepted >= 0) close(accepted);
  }
}

// A resolver that only notes how it was asked.
struct Asked {
  std::string host;
  int family = -1, flags = -1;
};
Asked g_asked;
struct NotingResolver : qor::sys::Forwarding {
  int resolve(const char *host, const char *, const addrinfo *hints, addrinfo **) override {
    g_asked = Asked{host, hints->ai_family, hints->ai_flags};
    // Failing the lookup ends the open before any connection is tried, so no peer is needed.
    return EAI_NONAME;
  }
};

TEST_F(SocketTest, LiteralsAreResolvedNumericallyInTheirFamilyAndNamesInAny) {
  NotingResolver noting;
  qor::sys::ScopedSystem use(noting);
  struct {
    const char *host;
    int family;
    bool numeric;
  } cases[] = {
      {"127.0.0.1", AF_INET, true}, {"::1", AF_INET6, true}, {"server.example", AF_UNSPEC, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.host);
    Client client(c.host, 80, 1);
    EXPECT_EQ(client.open(), ZYL_STREAM_IO_ERROR);
    EXPECT_EQ(g_asked.host, c.host);
    EXPECT_EQ(g_asked.family, c.family);
    // The numeric flag keeps the resolver from sending a literal address out as a name query.
    EXPECT_EQ((g_asked.flags & AI_NUMERICHOST) != 0, c.numeric);
  }
}

// --- stop request --------------------------------------------------------------------------

enum class Pending { Connect, Read, Send };

// Indexed by the value of Pending, so the order has to match the enum.
const char *const kPendingNames[] = {"Connect", "Read", "Send"};
// gtest finds this by the argument type and prints the name instead of raw bytes in its messages.
void PrintTo(Pending p, std::ostream *os) { *os << kPendingNames[static_cast<int>(p)]; }
std::string pendingName(const testing::TestParamInfo<Pending> &info) {
  return kPendingNames[static_cast<int>(info.param)];
}

class StopTest : public SocketTest, public testing::WithParamInterface<Pending> {};

TEST_P(StopTest, StopEndsThePendingWaitAtOnceAndEveryLaterOne) {
  // The connect case needs a queue that can be filled; the other two need a peer that accepts.
  Listener peer(AF_INET, GetParam() == Pending::Connect ? 0 : 16);
  std::vector<int> fillers;
  if (GetParam() == Pending::Connect) fillers = fillBacklog(peer.port);
  // With a limit of 30 seconds, a wait that ends within a fraction of a second was ended by the
  // stop.
  Client c("127.0.0.1", peer.port, 30);
  int held = -1;
  // For Connect the open is itself the wait under test and runs in the thread below.
  if (GetParam() != Pending::Connect) {
    ASSERT_EQ(c.open(), 0);
    held = peer.acceptOne();
  }
  std::string big(64 << 20, 'x');
  // 1 is not the expected code, so the check below passes only if the thread stored its result.
  std::atomic<int32_t> result{1};
  std::atomic<long long> endedAt{0};
  auto start = Clock::now();
  std::thread waiter([&] {
    char buf[16];
    int32_t r = 0;
    switch (GetParam()) {
      case Pending::Connect:
        r = c.open();
        break;
      case Pending::Read:
        r = c.read(buf, sizeof buf);
        break;
      case Pending::Send:
        r = c.write(big.data(), static_cast<int32_t>(big.size()));
        break;
    }
    endedAt = msSince(start);
    result = r;
  });
  // Gives the thread time to enter its wait. For Send this includes filling the socket buffers.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // Taken before the stop is requested, so a wait ended by it cannot show an earlier time.
  long long stoppedAt = msSince(start);
  EXPECT_EQ(stopSocketIF(), 0);
  waiter.join();
  EXPECT_EQ(result.load(), ZYL_STREAM_IO_ERROR);
  EXPECT_GE(endedAt.load(), stoppedAt) << "the wait was pending until the stop";
  EXPECT_LT(endedAt.load() - stoppedAt, 100);

  // Later waits end at once, and the stop wins over data that is waiting.
  if (held >= 0) send(held, "data", 4, MSG_NOSIGNAL);
  char buf[16];
  // For Read and Send the peer has just sent four bytes, and the call still fails. For Connect the
  // descriptor is -1 after the failed open, which gives -1 as well.
  int n = receive_non_blocking(c.fd(), buf, sizeof buf, 0, 30);
  EXPECT_EQ(n, -1);
  // A new Stream is affected too: the wait that the stop ended did not use it up.
  Client later("127.0.0.1", peer.port, 30);
  auto before = Clock::now();
  EXPECT_EQ(later.open(), ZYL_STREAM_IO_ERROR);
  EXPECT_LT(msSince(before), 100);
  if (held >= 0) close(held);
  for (int fd : fillers) close(fd);
}

INSTANTIATE_TEST_SUITE_P(Waits, StopTest,
                         testing::Values(Pending::Connect, Pending::Read, Pending::Send),
                         pendingName);

// --- listening unit ------------------------------------------------------------------------

class ServerTest : public SocketTest {
 protected:
  // The server part is set up after the client part and closed before it.
  void SetUp() override {
    SocketTest::SetUp();
    ASSERT_EQ(initServerSocketIF(), 0);
  }
  void TearDown() override {
    closeServerSocketIF();
    SocketTest::TearDown();
  }
};

TEST_F(ServerTest, AcceptsOnLoopbackOfBothFamiliesAndHandsOutStreams) {
  int port = qor::test::freeTcpPort();
  // The 3 comes back below as the time limit of each accepted Stream.
  ServerSocketSet *set = newServerSocketStream(static_cast<uint16_t>(port), 3, 8, 1, 0);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(server_socket_open(set), 0);
  EXPECT_GE(set->count, 1);
  for (const char *host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    Client c(host, port, 3);
    // The open finishes before accept is called, because the connection waits in the listen queue.
    ASSERT_EQ(c.open(), 0);
    Stream *accepted = nullptr;
    // 2 means a connection was handed out; the stop tests get 1 from the same call.
    ASSERT_EQ(server_socket_accept(set, &accepted), 2);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(static_cast<SocketStreamImpl *>(accepted->impl)->timeout, 3);
    EXPECT_EQ(c.write("ping", 4), 4);
    char buf[8];
    EXPECT_EQ(accepted->read(accepted->impl, buf, sizeof buf, 0), 4);
    EXPECT_EQ(accepted->write(accepted->impl, "pong", 4, 0), 4);
    EXPECT_EQ(c.read(buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "pong");
    // An accepted Stream belongs to the caller, who closes and then frees it. The client sees that
    // close as the end of its stream.
    accepted->close(accepted->impl);
    closeSocketStream(accepted);
    EXPECT_EQ(c.read(buf, sizeof buf), ZYL_STREAM_END);
  }
  server_socket_close(set);
  // Goes over the whole array and not just the first count entries, so unused slots have to be -1
  // too.
  for (int32_t d : set->descriptors) ASSERT_EQ(d, -1);
  closeServerSocketStream(set);
}

TEST_F(ServerTest, StopEndsAPendingAccept) {
  ServerSocketSet *set =
      newServerSocketStream(static_cast<uint16_t>(qor::test::freeTcpPort()), 3, 8, 1, 0);
  ASSERT_EQ(server_socket_open(set), 0);
  // 0 is neither the stop result 1 nor the connection result 2, so it cannot be mistaken for an
  // answer.
  std::atomic<int> result{0};
  std::thread waiter([&] {
    Stream *accepted = nullptr;
    result = server_socket_accept(set, &accepted);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(stopServerSocketIF(), 0);
  waiter.join();
  EXPECT_EQ(result.load(), 1);
  Stream *accepted = nullptr;
  // As with the client side, the stop stays in force for later accepts.
  EXPECT_EQ(server_socket_accept(set, &accepted), 1);
  server_socket_close(set);
  closeServerSocketStream(set);
}

TEST_F(ServerTest, PortInUseFailsToOpen) {
  Listener v4(AF_INET);
  // The port is taken in both families. With one of them free, the set could still open a socket
  // there and the call would not fail.
  Listener v6(AF_INET6, 16, v4.port);
  ASSERT_TRUE(v4.ok);
  ASSERT_TRUE(v6.ok);
  ServerSocketSet *set = newServerSocketStream(static_cast<uint16_t>(v4.port), 3, 8, 1, 0);
  EXPECT_EQ(server_socket_open(set), -1);
  EXPECT_EQ(set->count, 0);
  closeServerSocketStream(set);
}

}  // namespace
