#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <thread>

#include "files/SHA1.h"
#include "sync/Mutex.h"

// SHA-1 of bytes fed in pieces, computed on a worker thread of its own, so
// that the feeding thread does not wait for the hashing of what it fed.
// Bytes are handed over in blocks of 1 MiB; while four blocks wait for the
// worker, feed() blocks, so memory stays bounded whatever the input's size.
// Input of less than one block never starts the worker.
//
// Threads: feed, finish and reset are called by one thread at a time; the
// callers order their calls among themselves (for example the transport's
// callback threads, then the thread that waited for the transfer). The
// worker is synchronised internally and joined by the destructor. Nothing
// throws except the standard allocation and thread-creation failures.
class BackgroundSHA1 {
 public:
  BackgroundSHA1() = default;
  ~BackgroundSHA1();

  BackgroundSHA1(const BackgroundSHA1&) = delete;
  BackgroundSHA1& operator=(const BackgroundSHA1&) = delete;

  void feed(const char* data, std::size_t n);
  // Waits until everything fed is hashed and answers the digest (40
  // lower-case hex digits) of all bytes fed since construction or the last
  // reset; then starts over with no input.
  std::string finish();
  // Forgets the input fed so far.
  void reset();

 private:
  void handOver() EXCLUDES(mLock);
  void drain() EXCLUDES(mLock);
  void work() EXCLUDES(mLock);

  // Handed over by the queue: the worker's while a block is taken (mBusy),
  // the caller's once drained; the lock's release and acquisition order the
  // two, which the analysis cannot express.
  SHA1 mSha;
  std::string mFilling;  // the caller's only
  fw::Mutex mLock;
  std::deque<std::string> mQueue GUARDED_BY(mLock);
  bool mBusy GUARDED_BY(mLock) = false;
  bool mStop GUARDED_BY(mLock) = false;
  fw::CondVar mChanged;
  std::thread mWorker;  // started and joined by the caller
};
