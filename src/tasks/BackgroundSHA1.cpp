/*
 * Computes a digest on a worker thread while the caller goes on feeding bytes. feed() gathers full
 * blocks, handOver() queues them and work() hashes them in order; finish() and reset() first drain
 * the queue, so that the caller can then use the digest itself.
 */
#include "tasks/BackgroundSHA1.h"

#include <algorithm>
#include <utility>

namespace {
constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kMaxWaiting = 4;
}  // namespace

BackgroundSHA1::~BackgroundSHA1() {
  {
    fw::MutexLock hold(mLock);
    mStop = true;
  }
  // Wakes a waiting worker so that it sees mStop; blocks still queued are hashed before it ends.
  mChanged.notifyAll();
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
  // The last partial block is hashed here by the caller: of 2.5 MiB fed, the worker takes two
  // blocks and this line the remaining half.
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
  {
    fw::MutexLock hold(mLock);
    while (mQueue.size() >= kMaxWaiting) mChanged.wait(mLock);
    mQueue.push_back(std::move(mFilling));
  }
  // A moved-from string has an unspecified value, so filling restarts from a definitely empty one.
  mFilling = std::string();
  mChanged.notifyAll();
}

// An empty queue is not enough: mBusy covers the block already taken but not yet hashed.
void BackgroundSHA1::drain() {
  fw::MutexLock hold(mLock);
  while (!mQueue.empty() || mBusy) mChanged.wait(mLock);
}

void BackgroundSHA1::work() {
  for (;;) {
    std::string block;
    {
      fw::MutexLock hold(mLock);
      while (!mStop && mQueue.empty()) mChanged.wait(mLock);
      if (mQueue.empty()) return;  // stopping with nothing left
      block = std::move(mQueue.front());
      mQueue.pop_front();
      mBusy = true;
    }
    mChanged.notifyAll();
    // Hashed without the lock, so that the caller can queue further blocks meanwhile.
    mSha.update(block);
    {
      fw::MutexLock hold(mLock);
      mBusy = false;
    }
    mChanged.notifyAll();
  }
}
