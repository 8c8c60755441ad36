#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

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

  void addOperation(Operation operation);
  // Blocks until every operation added so far has ended. Must not be called
  // from an operation of this queue.
  void waitUntilAllOperationsAreFinished();
  // Whether the calling thread is this queue's thread.
  bool isCurrentQueue() const;

 private:
  void runLoop();
  bool takeNext(Operation& operation);

  mutable std::mutex mMutex;
  std::condition_variable mWake;
  std::condition_variable mIdle;
  std::deque<Operation> mOperations;
  bool mRunning = false;  // an operation is executing
  bool mStopping = false;
  std::thread mThread;
};

}  // namespace osx
