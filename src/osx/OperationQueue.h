#pragma once

#include <deque>
#include <functional>
#include <thread>

#include "sync/Mutex.h"

namespace osx {

// Stand-in for an operation queue: runs the operations added to it one after
// the other, in the order added, on a thread of its own (started with the
// first operation). Any thread may add operations.
//
// Destruction waits for every operation already added to end, then ends the
// thread. A queue must therefore not be destroyed by one of its own
// operations, nor while an operation waits for something only the
// destroying thread would do.
class OperationQueue {
 public:
  using Operation = std::function<void()>;

  OperationQueue() = default;
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  void addOperation(Operation operation) EXCLUDES(mMutex);
  // Blocks until every operation added so far has ended. Must not be called
  // from an operation of this queue.
  void waitUntilAllOperationsAreFinished() EXCLUDES(mMutex);
  // Whether the calling thread is this queue's thread.
  bool isCurrentQueue() const EXCLUDES(mMutex);

 private:
  void runLoop() EXCLUDES(mMutex);
  bool takeNext(Operation& operation) EXCLUDES(mMutex);

  mutable fw::Mutex mMutex;
  fw::CondVar mWake;
  fw::CondVar mIdle;
  std::deque<Operation> mOperations GUARDED_BY(mMutex);
  bool mRunning GUARDED_BY(mMutex) = false;  // an operation is executing
  bool mStopping GUARDED_BY(mMutex) = false;
  std::thread mThread GUARDED_BY(mMutex);
  std::thread::id mThreadId GUARDED_BY(mMutex);
};

}  // namespace osx
