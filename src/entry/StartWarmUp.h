#pragma once

#include <thread>

struct JavaVM_;

// Warms up a freshly made Java virtual machine, on a thread of its own, while
// the Java start's thread waits for the verdict: the application class loader
// opens its class path and the first string concatenation links the
// invokedynamic machinery, work that the jar's main class would otherwise do
// after the verdict (see java/StartWarmUp.java). Nothing of the jar is
// defined or run: the class path's directory and manifest are read, and the
// code that runs is the launcher's own class, carried in the program as bytes
// and defined to the boot class loader under a package of its own.
//
// The warm-up only saves time, so it fails quietly: a runtime that refuses
// the class (too old) or a call that throws ends it, with the exception
// cleared. The main class may be looked up and run while the warm-up still
// runs (the machine makes both threads safe); the machine must not be
// destroyed before finish().
//
// Threads: start() and finish() are called by one thread, start() once at
// most. The warm-up thread attaches to the machine as a daemon, touches
// nothing else, and detaches before it ends. finish() (and the destructor)
// wait for it. The machine is borrowed and must outlive finish().
class StartWarmUp {
 public:
  explicit StartWarmUp(JavaVM_* vm) : mVm(vm) {}
  ~StartWarmUp() { finish(); }

  StartWarmUp(const StartWarmUp&) = delete;
  StartWarmUp& operator=(const StartWarmUp&) = delete;

  // Starts the warm-up thread; nothing happens when no thread can be had.
  void start();
  // Waits for the warm-up thread; answers whether it ran to its end.
  bool finish();

 private:
  // The warm-up thread's work.
  static bool warmUp(JavaVM_* vm);

  JavaVM_* mVm;
  std::thread mThread;
  // Written by the warm-up thread before it ends, read after the join.
  bool mRan = false;
};
