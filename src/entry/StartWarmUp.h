#pragma once

#include <atomic>
#include <thread>

struct JavaVM_;

// Warms up a freshly made Java virtual machine, on a thread of its own, while
// the Java start's thread waits for the verdict: the application class loader
// opens its class path, a manifest is parsed and the first string
// concatenations of the common shapes link the invokedynamic machinery and
// spin their lambda forms, work that the jar's main class would otherwise do
// after the verdict (see java/StartWarmUp.java). Nothing of the jar is
// defined or run: the class path's directory is read, and the code that runs
// is the launcher's own class, carried in the program as bytes and defined to
// the boot class loader under a package of its own.
//
// The work comes in steps; stop() ends the warm-up after the step it is in,
// so that once the verdict is in the main class does not share the machine
// with more of it than that step.
//
// The warm-up only saves time, so it fails quietly: a runtime that refuses
// the class (too old) or a call that throws ends it, with the exception
// cleared. The main class may be looked up and run while the warm-up still
// runs (the machine makes both threads safe); the machine must not be
// destroyed before finish().
//
// Threads: start() and finish() are called by one thread, start() once at
// most; stop() may be called by any thread at any time. The warm-up thread
// attaches to the machine as a daemon, touches nothing else, and detaches
// before it ends. finish() (and the destructor, which stops first) wait for
// it. The machine is borrowed and must outlive finish().
class StartWarmUp {
 public:
  explicit StartWarmUp(JavaVM_* vm) : mVm(vm) {}
  ~StartWarmUp() {
    stop();
    finish();
  }

  StartWarmUp(const StartWarmUp&) = delete;
  StartWarmUp& operator=(const StartWarmUp&) = delete;

  // Starts the warm-up thread; nothing happens when no thread can be had.
  void start();
  // Asks the warm-up thread to end after the step it is in; returns at once.
  void stop() { mStopped.store(true); }
  // Waits for the warm-up thread; answers whether it ran every step.
  bool finish();
  // After finish(): how many steps ran to their end.
  int stepsRun() const { return mSteps; }

 private:
  // The warm-up thread's work.
  void warmUp();

  JavaVM_* mVm;
  std::thread mThread;
  std::atomic<bool> mStopped{false};
  // Written by the warm-up thread before it ends, read after the join.
  bool mRan = false;
  int mSteps = 0;
};
