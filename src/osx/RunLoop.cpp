/*
 * Lets other threads hand work to a thread: they signal a source and wake the loop, which then
 * performs it on its own thread.
 */
#include "osx/RunLoop.h"

namespace osx {

std::shared_ptr<RunLoopSource> RunLoopSource::create(const RunLoopSourceContext& context) {
  return std::make_shared<RunLoopSource>(context);
}

void RunLoopSource::signal() {
  std::lock_guard<std::mutex> lock(mMutex);
  mSignalled = true;
}

bool RunLoopSource::takeSignal() {
  std::lock_guard<std::mutex> lock(mMutex);
  bool was = mSignalled;
  // Cleared before perform runs, so a signal given meanwhile is kept; several signals before a
  // pass cause one perform.
  mSignalled = false;
  return was;
}

void RunLoopSource::perform() const {
  if (mContext.perform) mContext.perform(mContext.info);
}

RunLoop* RunLoop::current() {
  thread_local RunLoop loop;
  return &loop;
}

void RunLoop::addSource(const std::shared_ptr<RunLoopSource>& source, Mode) {
  if (!source) return;
  std::lock_guard<std::mutex> lock(mMutex);
  mSources.push_back(source);
}

void RunLoop::run() {
  std::unique_lock<std::mutex> lock(mMutex);
  while (!mStopRequested && !mSources.empty()) {
    mCondition.wait(lock, [this] { return mStopRequested || mWoken; });
    // Cleared before the pass, so a wakeUp arriving during it triggers another.
    mWoken = false;
    performSignalled(lock);
  }
  mStopRequested = false;
}

void RunLoop::performSignalled(std::unique_lock<std::mutex>& lock) {
  // Works on a copy with the mutex released, so perform may call addSource, stop or wakeUp without
  // deadlock.
  std::vector<std::shared_ptr<RunLoopSource>> sources = mSources;
  lock.unlock();
  for (auto& source : sources) {
    if (source->takeSignal()) source->perform();
  }
  lock.lock();
}

void RunLoop::stop() {
  std::lock_guard<std::mutex> lock(mMutex);
  mStopRequested = true;
  mCondition.notify_all();
}

void RunLoop::wakeUp() {
  std::lock_guard<std::mutex> lock(mMutex);
  mWoken = true;
  mCondition.notify_all();
}

}  // namespace osx
