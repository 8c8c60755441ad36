#include "tasks/BackgroundSHA1.h"

#include <algorithm>
#include <utility>

namespace {
constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kMaxWaiting = 4;
}  // namespace

BackgroundSHA1::~BackgroundSHA1() {
  {
    std::lock_guard<std::mutex> hold(mLock);
    mStop = true;
  }
  mChanged.notify_all();
  if (mWorker.joinable()) mWorker.join();
}

void BackgroundSHA1::feed(const char* data, std::size_t n) {
  while (n > 0) {
    if (mFilling.capacity() < kBlockSize) mFilling.reserve(kBlockSize);
    std::size_t take = std::min(n, kBlockSize - mFilling.size());
    mFilling.append(data, take);
    data += take;
    n -= take;
    if (mFilling.size() == kBlockSize) handOver();
  }
}

std::string BackgroundSHA1::finish() {
  drain();
  mSha.update(mFilling);
  mFilling.clear();
  return mSha.final();
}

void BackgroundSHA1::reset() {
  drain();
  mFilling.clear();
  mSha.reset();
}

void BackgroundSHA1::handOver() {
  if (!mWorker.joinable()) mWorker = std::thread([this] { work(); });
  std::unique_lock<std::mutex> hold(mLock);
  mChanged.wait(hold, [this] { return mQueue.size() < kMaxWaiting; });
  mQueue.push_back(std::move(mFilling));
  mFilling = std::string();
  hold.unlock();
  mChanged.notify_all();
}

void BackgroundSHA1::drain() {
  std::unique_lock<std::mutex> hold(mLock);
  mChanged.wait(hold, [this] { return mQueue.empty() && !mBusy; });
}

void BackgroundSHA1::work() {
  std::unique_lock<std::mutex> hold(mLock);
  for (;;) {
    mChanged.wait(hold, [this] { return mStop || !mQueue.empty(); });
    if (mQueue.empty()) return;  // stopping with nothing left
    std::string block = std::move(mQueue.front());
    mQueue.pop_front();
    mBusy = true;
    hold.unlock();
    mChanged.notify_all();
    mSha.update(block);
    hold.lock();
    mBusy = false;
    mChanged.notify_all();
  }
}
