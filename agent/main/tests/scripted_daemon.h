// A stand-in for the daemon's end of the command channel: a listening socket that answers each
// connection from a script and keeps the requests it received.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace qor::test {

class ScriptedDaemon {
 public:
  // One answer per connection, in order; -1 closes it without an answer. Once the script has
  // run out, the socket goes and later connections are refused.
  ScriptedDaemon(const std::string &path, std::vector<int32_t> answers) : answers_(answers) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    strcpy(a.sun_path, path.c_str());
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd_, 5), 0);
    thread_ = std::thread([this, path] {
      for (int32_t answer : answers_) {
        int c = accept(fd_, nullptr, nullptr);
        char request[5128];
        size_t held = 0;
        while (held < sizeof request) {
          ssize_t n = read(c, request + held, sizeof request - held);
          if (n <= 0) break;
          held += static_cast<size_t>(n);
        }
        requests_.emplace_back(request, held);
        if (answer >= 0) (void)!write(c, &answer, sizeof answer);
        close(c);
      }
      close(fd_);
      unlink(path.c_str());
    });
  }
  ~ScriptedDaemon() { join(); }
  // Waits until the script has run out; then requests() is complete.
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // The bytes of each request received (after join).
  const std::vector<std::string> &requests() const { return requests_; }
  // The service ids received.
  std::vector<int> ids() const {
    std::vector<int> ids;
    for (const std::string &r : requests_) {
      int32_t id = -1;
      if (r.size() >= sizeof id) memcpy(&id, r.data(), sizeof id);
      ids.push_back(id);
    }
    return ids;
  }

 private:
  int fd_;
  std::vector<int32_t> answers_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace qor::test
