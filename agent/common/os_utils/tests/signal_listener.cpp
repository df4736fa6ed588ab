// Blocks every signal before main (so that all threads inherit the mask) and runs the SIGCHLD
// listener thread for the whole test program.
#include "agent/common/os_utils/tests/signal_listener.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "agent/common/os_utils/zyl_process.h"

namespace {

std::atomic<int> g_rounds{0};

void listen() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    zyl_child_exited();
    g_rounds++;
  }
}

struct BlockSignals {
  BlockSignals() {
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGSEGV);
    sigdelset(&all, SIGABRT);
    sigdelset(&all, SIGBUS);
    sigdelset(&all, SIGFPE);
    sigdelset(&all, SIGILL);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::thread(listen).detach();
  }
} g_block;

}  // namespace

namespace qor::test {
int sigchldRounds() { return g_rounds.load(); }
}  // namespace qor::test
