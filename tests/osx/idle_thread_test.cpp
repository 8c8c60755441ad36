// The idle thread: it runs its work on a thread of the idle scheduling and
// I/O classes with every signal blocked, without anybody waiting for it.
#include "osx/IdleThread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <memory>

namespace {

struct SeenOnTheThread {
  int policy = -1;
  long diskClass = -1;
  bool everySignalBlocked = false;
  bool otherThread = false;
  int policyAfterLeaving = -1;
};

TEST(IdleThread, RunsItsWorkIdleWithEverySignalBlocked) {
  auto seen = std::make_shared<std::promise<SeenOnTheThread>>();
  const pthread_t caller = pthread_self();
  ASSERT_TRUE(osx::startIdleThread([seen, caller] {
    SeenOnTheThread what;
    what.policy = sched_getscheduler(0);
    const long kWhoProcess = 1;
    what.diskClass = syscall(SYS_ioprio_get, kWhoProcess, 0) >> 13;
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    what.everySignalBlocked = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1 &&
                              sigismember(&mask, SIGQUIT) == 1 && sigismember(&mask, SIGCHLD) == 1;
    what.otherThread = pthread_equal(pthread_self(), caller) == 0;
    if (geteuid() == 0) {
      osx::leaveIdleClass();
      what.policyAfterLeaving = sched_getscheduler(0);
    }
    seen->set_value(what);
  }));
  std::future<SeenOnTheThread> result = seen->get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  SeenOnTheThread what = result.get();
  EXPECT_EQ(what.policy, SCHED_IDLE);
  EXPECT_EQ(what.diskClass, 3);  // the idle I/O class
  EXPECT_TRUE(what.everySignalBlocked);
  EXPECT_TRUE(what.otherThread);
  if (geteuid() == 0) {
    EXPECT_EQ(what.policyAfterLeaving, SCHED_OTHER);
  }
  // The caller's own mask is as it was.
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGTERM), 0);
}

}  // namespace
