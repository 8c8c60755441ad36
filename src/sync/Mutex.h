#pragma once

#include <condition_variable>
#include <mutex>

#include "sync/ThreadAnnotations.h"

namespace fw {

// A std::mutex (or std::recursive_mutex) that clang's thread-safety
// analysis knows as a capability. Not copyable or movable; lock and unlock
// on the same thread. Condition waits go through CondVar below.
template <class Base>
class CAPABILITY("mutex") BasicMutex {
 public:
  BasicMutex() = default;
  BasicMutex(const BasicMutex&) = delete;
  BasicMutex& operator=(const BasicMutex&) = delete;

  void lock() ACQUIRE() { mBase.lock(); }
  void unlock() RELEASE() { mBase.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mBase.try_lock(); }
  // Documents, for the analysis, that the caller holds the lock.
  void assertHeld() const ASSERT_CAPABILITY(this) {}

  Base& native() { return mBase; }

 private:
  Base mBase;
};

using Mutex = BasicMutex<std::mutex>;
using RecursiveMutex = BasicMutex<std::recursive_mutex>;

// Holds a mutex for its own lifetime.
template <class M>
class SCOPED_CAPABILITY BasicMutexLock {
 public:
  explicit BasicMutexLock(M& mutex) ACQUIRE(mutex) : mMutex(mutex) { mMutex.lock(); }
  ~BasicMutexLock() RELEASE() { mMutex.unlock(); }
  BasicMutexLock(const BasicMutexLock&) = delete;
  BasicMutexLock& operator=(const BasicMutexLock&) = delete;

 private:
  M& mMutex;
};

using MutexLock = BasicMutexLock<Mutex>;
using RecursiveMutexLock = BasicMutexLock<RecursiveMutex>;

// A condition variable for Mutex. wait() must be called with the mutex
// held (the analysis checks it); it releases the mutex while it waits and
// holds it again when it returns, as std::condition_variable does.
class CondVar {
 public:
  void wait(Mutex& mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.native(), std::adopt_lock);
    mCond.wait(lock);
    lock.release();
  }
  template <class Clock, class Duration>
  std::cv_status waitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& when)
      REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.native(), std::adopt_lock);
    std::cv_status status = mCond.wait_until(lock, when);
    lock.release();
    return status;
  }
  void notifyOne() { mCond.notify_one(); }
  void notifyAll() { mCond.notify_all(); }

 private:
  std::condition_variable mCond;
};

}  // namespace fw
