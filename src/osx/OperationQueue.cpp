/*
 * Runs queued operations one at a time on a worker thread that addOperation starts on first use.
 * The mutex guards the queue and flags but is released while an operation runs, so operations may
 * add more.
 */
#include "osx/OperationQueue.h"

namespace osx {

OperationQueue::~OperationQueue() {
  std::thread worker;
  {
    fw::MutexLock lock(mMutex);
    mStopping = true;
    // Moved out so that join happens without the mutex, which the worker needs to finish the
    // remaining operations.
    worker = std::move(mThread);
  }
  mWake.notifyAll();
  if (worker.joinable()) worker.join();
}

void OperationQueue::addOperation(Operation operation) {
  fw::MutexLock lock(mMutex);
  mOperations.push_back(std::move(operation));
  if (!mThread.joinable()) {
    mThread = std::thread([this] { runLoop(); });
    // Set under the lock, so it is in place before the worker can take its first operation.
    mThreadId = mThread.get_id();
  }
  mWake.notifyOne();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  fw::MutexLock lock(mMutex);
  while (!mOperations.empty() || mRunning) mIdle.wait(mMutex);
}

bool OperationQueue::isCurrentQueue() const {
  fw::MutexLock lock(mMutex);
  return mThreadId == std::this_thread::get_id();
}

// Waits for the next operation; false once the queue is stopping and empty.
bool OperationQueue::takeNext(Operation& operation) {
  fw::MutexLock lock(mMutex);
  mRunning = false;
  if (mOperations.empty()) mIdle.notifyAll();
  while (mOperations.empty() && !mStopping) mWake.wait(mMutex);
  if (mOperations.empty()) return false;
  operation = std::move(mOperations.front());
  mOperations.pop_front();
  mRunning = true;
  return true;
}

void OperationQueue::runLoop() {
  Operation operation;
  while (takeNext(operation)) {
    operation();
    // Destroys the captures now, while mRunning still counts the operation as unfinished.
    operation = nullptr;
  }
}

}  // namespace osx
