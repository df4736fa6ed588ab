// Benchmark: bytes through a BufferedStream into a file Stream against a plain read/write loop,
// and a loopback download through socket Streams against a plain recv loop. Prints the ratios.
// Usage: zyl_stream_bench [megabytes] (default 100).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "agent/common/utility/stream/socket_stream.h"
#include "agent/common/utility/stream/stream.h"

namespace {

// Times a file copy and a loopback download, each once with bare system calls and once through the
// Stream and BufferedStream layers, reading in pieces of this size on both sides. main writes a
// source file, runs both copies, deletes the files and then runs both downloads between
// initSocketIF and closeSocketIF. Each download starts its own Sender, whose thread serves that
// one connection. The exit status is 0 only if the last run of both downloads delivered every
// byte.
const int kChunk = 4096;

double seconds(const std::function<void()> &work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of three runs, so that one disturbed run does not decide.
double best(const std::function<void()> &work) {
  // Starts far above any expected time, so the first run replaces it.
  double t = 1e9;
  for (int i = 0; i < 3; ++i) t = std::min(t, seconds(work));
  return t;
}

// The baseline. Truncating the target makes each repeated run write the whole file again; the loop
// ends at end of file or on an error.
void plainCopy(const std::string &from, const std::string &to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  char buf[kChunk];
  ssize_t n;
  while ((n = read(in, buf, sizeof buf)) > 0)
    if (write(out, buf, static_cast<size_t>(n)) != n) break;
  close(in);
  close(out);
}

void bufferedCopy(const std::string &from, const std::string &to) {
  Stream *src =
      newFileStream(from.c_str(), static_cast<int32_t>(from.size()), ZYL_FILE_OPEN_EXISTING);
  Stream *dst = newFileStream(to.c_str(), static_cast<int32_t>(to.size()), ZYL_FILE_REPLACE);
  BufferedStream *r = initBufferStream(kChunk, 1, src);
  BufferedStream *w = initBufferStream(kChunk, 1, dst);
  char buf[kChunk];
  int32_t n;
  while ((n = readBufferStr(r, buf, sizeof buf)) > 0)
    if (writeBufferStr(w, buf, n, 0) != n) break;
  // Flushing comes before the closes, while dst still exists to take the remaining bytes, and its
  // cost counts in the measured time. The buffers are closed before the streams beneath them,
  // which are destroyed separately.
  flushBufferedStream(w);
  closeBufferedStream(r);
  closeBufferedStream(w);
  src->destroy(src);
  dst->destroy(dst);
}

// A loopback peer that sends `total` bytes to one connection and closes it.
struct Sender {
  // The socket is already listening when the constructor returns, so a client may connect at once
  // and waits in the backlog until the thread accepts it.
  explicit Sender(long long total) : total(total) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the zeroed address is 0, so the kernel picks a free one; getsockname below reads
    // it back.
    bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(listener, 4);
    getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    thread = std::thread([this] {
      int fd = accept(listener, nullptr, nullptr);
      std::vector<char> data(65536, 'd');
      // this->total names the member; a plain total would be the constructor's parameter, which is
      // gone once the constructor returns.
      for (long long left = this->total; left > 0;) {
        // send may take fewer bytes than offered, so left drops by what was really sent.
        // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that
        // would end the benchmark.
        ssize_t n = send(fd, data.data(), static_cast<size_t>(std::min<long long>(left, 65536)),
                         MSG_NOSIGNAL);
        if (n <= 0) break;
        left -= n;
      }
      // Closing the connection is what ends the receivers' read loops.
      close(fd);
    });
  }
  // The thread uses listener, so it is joined before the close. The join waits for accept to
  // return, so a Sender needs a connection before it is destroyed.
  ~Sender() {
    thread.join();
    close(listener);
  }
  long long total;
  // port is kept in host byte order; plainDownload converts it with htons.
  int listener, port;
  std::thread thread;
};

long long plainDownload(long long total) {
  // Declared first, so the peer is destroyed last, after the client socket is closed. Starting and
  // joining its thread is part of the measured time.
  Sender peer(total);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(peer.port));
  connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  char buf[kChunk];
  long long got = 0;
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got += n;
  close(fd);
  return got;
}

long long streamDownload(long long total) {
  Sender peer(total);
  // The 9 is the length of the address text.
  Stream *s = newSocketStream("127.0.0.1", 9, static_cast<uint16_t>(peer.port), 10);
  BufferedStream *b = initBufferStream(kChunk, 1, s);
  char buf[kChunk];
  long long got = 0;
  int32_t n;
  while ((n = readBufferStr(b, buf, sizeof buf)) > 0) got += n;
  closeBufferedStream(b);
  closeSocketStream(s);
  return got;
}

}  // namespace

int main(int argc, char **argv) {
  long long megabytes = argc > 1 ? atoll(argv[1]) : 100;
  // Megabytes are binary here: 100 becomes 104857600 bytes.
  long long total = megabytes << 20;
  const char *tmp = getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/qorbench.XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
  if (mkdtemp(dir.data()) == nullptr) return 2;
  std::string src = dir + "/src", dst = dir + "/dst";
  {
    int fd = open(src.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char> block(1 << 20);
    // The cast keeps the low 8 bits, giving a pattern that repeats every 256 bytes.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
    for (long long i = 0; i < megabytes; ++i)
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) return 2;
    close(fd);
  }
  double plainFile = best([&] { plainCopy(src, dst); });
  double bufferedFile = best([&] { bufferedCopy(src, dst); });
  unlink(src.c_str());
  unlink(dst.c_str());
  rmdir(dir.c_str());

  initSocketIF();
  long long plainBytes = 0, streamBytes = 0;
  // Each run overwrites the byte count, so the final check sees that of the last one.
  double plainNet = best([&] { plainBytes = plainDownload(total); });
  double streamNet = best([&] { streamBytes = streamDownload(total); });
  closeSocketIF();

  printf("file copy of %lld MB: plain read/write %.3f s, BufferedStream %.3f s, ratio %.2f\n",
         megabytes, plainFile, bufferedFile, bufferedFile / plainFile);
  printf("loopback download of %lld MB: plain recv %.3f s, socket Stream %.3f s, ratio %.2f\n",
         megabytes, plainNet, streamNet, streamNet / plainNet);
  return plainBytes == total && streamBytes == total ? 0 : 1;
}
