#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "files/SHA1.h"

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
  void handOver();
  void drain();
  void work();

  SHA1 mSha;  // the worker's while it runs; the caller's once drained
  std::string mFilling;
  std::deque<std::string> mQueue;
  bool mBusy = false;
  bool mStop = false;
  std::mutex mLock;
  std::condition_variable mChanged;
  std::thread mWorker;
};
