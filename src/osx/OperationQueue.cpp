#include "osx/OperationQueue.h"

namespace osx {

OperationQueue::~OperationQueue() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStopping = true;
  }
  mWake.notify_all();
  if (mThread.joinable()) mThread.join();
}

void OperationQueue::addOperation(Operation operation) {
  std::lock_guard<std::mutex> lock(mMutex);
  mOperations.push_back(std::move(operation));
  if (!mThread.joinable()) mThread = std::thread([this] { runLoop(); });
  mWake.notify_one();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock<std::mutex> lock(mMutex);
  mIdle.wait(lock, [this] { return mOperations.empty() && !mRunning; });
}

bool OperationQueue::isCurrentQueue() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mThread.get_id() == std::this_thread::get_id();
}

// Waits for the next operation; false once the queue is stopping and empty.
bool OperationQueue::takeNext(Operation& operation) {
  std::unique_lock<std::mutex> lock(mMutex);
  mRunning = false;
  if (mOperations.empty()) mIdle.notify_all();
  mWake.wait(lock, [this] { return !mOperations.empty() || mStopping; });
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
    operation = nullptr;
  }
}

}  // namespace osx
