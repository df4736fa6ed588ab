// Tests of the inter-process semaphore: each test has its own key and removes its set.
#include <poll.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include "testing/test_root.h"
#include "vexra/src/util/cxmutex.h"
#include "vexra/src/util/cxsystem_seams.h"

namespace {

// Exercises the semaphore against real System V sets and forked processes, and looks at the
// kernel's own record of the set to confirm what the calls report. Each test opens the set under
// key_, takes or gives back its single token, and reads the count through value: 1 is free, 0 is
// held. SetUp shortens the polling and retry delays to 1 ms before the first open. TearDown finds
// the set by key, removes it if it still exists and resets the seams, because a set outlives the
// process that made it.
class CxSem : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = qor::test::uniqueIpcKey();
    cxSystemSeams().semReadyCheckIntervalMs = 1;
    cxSystemSeams().semRetryDelayMs = 1;
  }
  void TearDown() override {
    int id = semget(key_, 0, 0);
    if (id >= 0) semctl(id, 0, IPC_RMID);
    cxResetSystemSeams();
  }
  semid_ds stat() {
    semid_ds ds{};
    EXPECT_EQ(semctl(semget(key_, 0, 0), 0, IPC_STAT, &ds), 0);
    return ds;
  }
  int value() { return semctl(semget(key_, 0, 0), 0, GETVAL); }

  key_t key_ = 0;
};

// Runs body in a child process and gives its exit status.
template <class F>
pid_t child(F body) {
  pid_t pid = fork();
  // _exit ends the child without running the exit handlers or flushing the output buffers it
  // copied from the test process.
  if (pid == 0) _exit(body());
  return pid;
}

int exitOf(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal maps above 100, for example SIGKILL (9) to 109, to set it apart from the
  // small codes the bodies return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  // The parent keeps the write end of the pipe open, so no hang-up is reported and only an
  // arriving byte counts.
  return poll(&p, 1, ms) == 1;
}

TEST_F(CxSem, CreatorMakesAPrivateReadySetThatOthersOpen) {
  std::int32_t sem = -1;
  ASSERT_EQ(CxSemOpen(&sem, key_).kind, '-');
  semid_ds ds = stat();
  EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);
  EXPECT_EQ(ds.sem_nsems, 1u);
  EXPECT_NE(ds.sem_otime, 0);  // marked ready at once, before anyone locks
  EXPECT_EQ(value(), 1);

  std::int32_t again = -1;
  ASSERT_EQ(CxSemOpen(&again, key_).kind, '-');
  EXPECT_EQ(again, sem);
  EXPECT_EQ(CxSemLock(&sem).kind, '-');
  EXPECT_EQ(value(), 0);
  EXPECT_EQ(CxSemUnlock(&sem).kind, '-');
  EXPECT_EQ(value(), 1);
  // Closing resets the caller's variable only.
  EXPECT_EQ(CxSemClose(&sem).kind, '-');
  EXPECT_EQ(sem, -1);
  EXPECT_GE(semget(key_, 0, 0), 0);  // the set stays for the other processes
  EXPECT_EQ(CxSemOpen(nullptr, key_).code, 22);
}

TEST_F(CxSem, LockExcludesAnotherProcessUntilUnlocked) {
  std::int32_t sem = -1;
  ASSERT_EQ(CxSemOpen(&sem, key_).kind, '-');
  ASSERT_EQ(CxSemLock(&sem).kind, '-');
  int got[2];
  ASSERT_EQ(pipe(got), 0);
  // The child opens the set by key for itself, and its exit codes 2 to 5 tell which step failed.
  pid_t other = child([&] {
    std::int32_t mine = -1;
    if (CxSemOpen(&mine, key_).kind != '-') return 2;
    if (CxSemLock(&mine).kind != '-') return 3;
    if (write(got[1], "L", 1) != 1) return 4;
    return CxSemUnlock(&mine).kind == '-' ? 0 : 5;
  });
  EXPECT_FALSE(readable(got[0], 100)) << "the other process got the lock while it was held";
  ASSERT_EQ(CxSemUnlock(&sem).kind, '-');
  EXPECT_TRUE(readable(got[0], 5000));
  EXPECT_EQ(exitOf(other), 0);
  close(got[0]);
  close(got[1]);
}

TEST_F(CxSem, AHolderThatDiesGivesTheSemaphoreBack) {
  std::int32_t sem = -1;
  ASSERT_EQ(CxSemOpen(&sem, key_).kind, '-');
  pid_t holder = child([&] {
    std::int32_t mine = -1;
    // The child exits while holding the token, without an unlock. The lock below can succeed only
    // if the child's end gives the token back.
    return CxSemOpen(&mine, key_).kind == '-' && CxSemLock(&mine).kind == '-' ? 0 : 1;
  });
  ASSERT_EQ(exitOf(holder), 0);
  // A token that never returns fails the test after two seconds.
  cxSystemSeams().semLockTimeoutMs = 2000;
  EXPECT_EQ(CxSemLock(&sem).kind, '-');
  EXPECT_EQ(CxSemUnlock(&sem).kind, '-');
}

TEST_F(CxSem, LockGivesUpAfterTheTimeout) {
  std::int32_t sem = -1;
  ASSERT_EQ(CxSemOpen(&sem, key_).kind, '-');
  ASSERT_EQ(CxSemLock(&sem).kind, '-');
  cxSystemSeams().semLockTimeoutMs = 20;
  // The lock is not recursive: the holder itself waits here until the 20 ms have passed. The
  // failed attempt leaves the count at 0, so one unlock is enough.
  CxStatus s = CxSemLock(&sem);
  EXPECT_EQ(s.kind, 'p');
  EXPECT_EQ(s.code, 62);
  EXPECT_EQ(value(), 0);
  EXPECT_EQ(CxSemUnlock(&sem).kind, '-');
}

TEST_F(CxSem, TryLockTakesOnlyAFreeSemaphore) {
  std::int32_t sem = -1;
  ASSERT_EQ(CxSemOpen(&sem, key_).kind, '-');
  ASSERT_EQ(CxSemTryLock(&sem).kind, '-');
  EXPECT_EQ(value(), 0);
  // A held semaphore gives the same 'p' and 62 as a timed-out lock.
  CxStatus s = CxSemTryLock(&sem);
  EXPECT_EQ(s.kind, 'p');
  EXPECT_EQ(s.code, 62);
  EXPECT_EQ(CxSemUnlock(&sem).kind, '-');
  EXPECT_EQ(value(), 1);
  std::int32_t closed = -1;
  EXPECT_NE(CxSemTryLock(&closed).kind, '-');
  EXPECT_NE(CxSemTryLock(nullptr).kind, '-');
}

// The handler does nothing but must exist: a caught signal breaks off a blocked semaphore call
// with EINTR, while an ignored one would not.
void onAlarm(int) {}

TEST_F(CxSem, InterruptedLockIsRetriedTenTimesThenGivesUp) {
  std::int32_t sem = -1;
  ASSERT_EQ(CxSemOpen(&sem, key_).kind, '-');
  ASSERT_EQ(CxSemLock(&sem).kind, '-');
  struct sigaction sa {};
  sa.sa_handler = onAlarm;
  struct sigaction old {};
  sigaction(SIGALRM, &sa, &old);
  // The alarm fires after 2000 microseconds and then repeats, because each retry has to be
  // interrupted again.
  itimerval every{{0, 2000}, {0, 2000}};
  setitimer(ITIMER_REAL, &every, nullptr);
  CxStatus s = CxSemLock(&sem);
  itimerval off{};
  // The timer stops before the old handler returns; a late SIGALRM under the default action would
  // end the test process.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(s.kind, 'p');
  EXPECT_EQ(s.code, 62);
  CxSemUnlock(&sem);
}

TEST_F(CxSem, ASetLeftUnreadyByItsCreatorIsTakenOver) {
  for (bool valueWasSet : {false, true}) {
    SCOPED_TRACE(valueWasSet);
    // A creator that died after making the set (and perhaps after setting its value).
    int id = semget(key_, 1, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(id, 0);
    if (valueWasSet) {
      // Setting the value leaves sem_otime at zero, so the set still counts as unready; only a
      // semaphore operation sets that time.
      ASSERT_EQ(semctl(id, 0, SETVAL, 1), 0);
    }
    std::int32_t sem = -1;
    ASSERT_EQ(CxSemOpen(&sem, key_).kind, '-');
    EXPECT_EQ(sem, id);
    EXPECT_EQ(value(), 1);  // one token, never two
    ASSERT_EQ(CxSemLock(&sem).kind, '-');
    EXPECT_EQ(value(), 0);
    ASSERT_EQ(CxSemUnlock(&sem).kind, '-');
    EXPECT_NE(stat().sem_otime, 0);
    // The next round creates the set with IPC_EXCL, which fails while this one exists.
    semctl(id, 0, IPC_RMID);
  }
}

TEST_F(CxSem, SetsOpenToOthersOrOwnedByAnotherUserAreRefused) {
  int id = semget(key_, 1, IPC_CREAT | IPC_EXCL | 0666);
  ASSERT_GE(id, 0);
  std::int32_t sem = -1;
  CxStatus s = CxSemOpen(&sem, key_);
  EXPECT_EQ(s.kind, 'p');
  EXPECT_EQ(s.code, EACCES);
  EXPECT_EQ(sem, -1);
  if (geteuid() == 0) {
    semid_ds ds{};
    ASSERT_EQ(semctl(id, 0, IPC_STAT, &ds), 0);
    // The mode goes back to 0600 first, so that only the foreign owner can cause the second
    // refusal.
    ds.sem_perm.mode = 0600;
    ds.sem_perm.uid = 4242;
    ASSERT_EQ(semctl(id, 0, IPC_SET, &ds), 0);
    EXPECT_EQ(CxSemOpen(&sem, key_).code, EACCES);
  }
}

}  // namespace
