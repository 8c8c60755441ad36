#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <thread>
#include <utility>

#include "sync/Mutex.h"

namespace download {

// A digest of bytes fed in pieces, computed on a worker thread of its own, so
// that the feeding thread does not wait for the hashing of what it fed.
// Hash is the digest's class: default-constructible, with update(const
// std::string&), final() answering the digest as text and starting over, and
// reset() (SHA1, SHA256). Bytes are handed over in blocks of 1 MiB; while
// four blocks wait for the worker, feed() blocks, so memory stays bounded
// whatever the input's size. Input of less than one block never starts the
// worker.
//
// Threads: feed, finish and reset are called by one thread at a time; the
// callers order their calls among themselves (for example the transport's
// callback threads, then the thread that waited for the transfer). The
// worker is synchronised internally and joined by the destructor. Nothing
// throws except the standard allocation and thread-creation failures.
template <class Hash>
class BackgroundHash {
 public:
  BackgroundHash() = default;
  ~BackgroundHash() {
    {
      fw::MutexLock hold(mLock);
      mStop = true;
    }
    mChanged.notifyAll();
    if (mWorker.joinable()) mWorker.join();
  }

  BackgroundHash(const BackgroundHash&) = delete;
  BackgroundHash& operator=(const BackgroundHash&) = delete;

  void feed(const char* data, std::size_t n) {
    while (n > 0) {
      if (mFilling.capacity() < kBlockSize) mFilling.reserve(kBlockSize);
      std::size_t take = std::min(n, kBlockSize - mFilling.size());
      mFilling.append(data, take);
      data += take;
      n -= take;
      if (mFilling.size() == kBlockSize) handOver();
    }
  }
  // Waits until everything fed is hashed and answers the digest of all
  // bytes fed since construction or the last reset; then starts over with
  // no input.
  std::string finish() {
    drain();
    mHash.update(mFilling);
    mFilling.clear();
    return mHash.final();
  }
  // Forgets the input fed so far.
  void reset() {
    drain();
    mFilling.clear();
    mHash.reset();
  }

 private:
  static constexpr std::size_t kBlockSize = 1 << 20;
  static constexpr std::size_t kMaxWaiting = 4;

  void handOver() EXCLUDES(mLock) {
    if (!mWorker.joinable()) mWorker = std::thread([this] { work(); });
    {
      fw::MutexLock hold(mLock);
      while (mQueue.size() >= kMaxWaiting) mChanged.wait(mLock);
      mQueue.push_back(std::move(mFilling));
    }
    mFilling = std::string();
    mChanged.notifyAll();
  }
  void drain() EXCLUDES(mLock) {
    fw::MutexLock hold(mLock);
    while (!mQueue.empty() || mBusy) mChanged.wait(mLock);
  }
  void work() EXCLUDES(mLock) {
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
      mHash.update(block);
      {
        fw::MutexLock hold(mLock);
        mBusy = false;
      }
      mChanged.notifyAll();
    }
  }

  // Handed over by the queue: the worker's while a block is taken (mBusy),
  // the caller's once drained; the lock's release and acquisition order the
  // two, which the analysis cannot express.
  Hash mHash;
  std::string mFilling;  // the caller's only
  fw::Mutex mLock;
  std::deque<std::string> mQueue GUARDED_BY(mLock);
  bool mBusy GUARDED_BY(mLock) = false;
  bool mStop GUARDED_BY(mLock) = false;
  fw::CondVar mChanged;
  std::thread mWorker;  // started and joined by the caller
};

}  // namespace download
