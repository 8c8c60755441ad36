#include "osx/IdleThread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <thread>

namespace osx {
namespace {

// The I/O class of the calling thread (ioprio_set has no wrapper): idle,
// or the ordinary one that follows the scheduling priority.
void diskClass(bool idle) {
  const int kWhoProcess = 1;  // a thread id (0: the calling thread)
  const int kClassNone = 0;
  const int kClassIdle = 3;
  const int kClassShift = 13;
  syscall(SYS_ioprio_set, kWhoProcess, 0, (idle ? kClassIdle : kClassNone) << kClassShift);
}

struct Job {
  std::function<void()> work;
  std::chrono::milliseconds delay;
};

void* runWork(void* argument) {
  std::unique_ptr<Job> job(static_cast<Job*>(argument));
  if (job->delay.count() > 0) std::this_thread::sleep_for(job->delay);
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
  diskClass(true);
  job->work();
  return nullptr;
}

}  // namespace

bool startIdleThread(std::function<void()> work, std::chrono::milliseconds delay) {
  auto owned = std::make_unique<Job>(Job{std::move(work), delay});
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // The new thread inherits the signal mask of this one at creation.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_t thread;
  bool started = pthread_create(&thread, &attributes, &runWork, owned.get()) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attributes);
  if (started) owned.release();  // the thread owns it now
  return started;
}

void leaveIdleClass() {
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
  diskClass(false);
}

}  // namespace osx
