#pragma once

#include <cstddef>
#include <deque>
#include <thread>
#include <vector>

#include "sync/Mutex.h"

namespace download {

// Writes blocks of bytes to one open file, in the order handed over, on a
// thread of its own, so that the thread making the bytes (a download's
// transfer) does not wait for the file system to take each one. The file
// descriptor stays the caller's: it must stay open until drain() has
// answered or the writer is destroyed.
//
// Memory: at most maxWaiting blocks wait for the thread; put() blocks while
// they do. Blocks are swapped, not copied: put() hands back an empty block
// of the same capacity (one written before, when there is one).
//
// Failure: the first write that fails is kept (its errno; a write that puts
// nothing answers EIO) and nothing handed over after it is written; put() and
// failure() answer it from then on, so that the caller stops feeding as soon
// as it can. When no thread can be had, put() writes in line.
//
// Threads: put, drain, failure and the destructor are called by one thread
// (the feeder); the writing thread starts at the first put() and is joined
// by the destructor, which first writes what was handed over.
class BlockWriter {
 public:
  BlockWriter(int fd, std::size_t maxWaiting);
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Hands block over to be written after the blocks before it and leaves an
  // empty block in its place; false (block left as it was) once a write has
  // failed.
  bool put(std::vector<char>& block) EXCLUDES(mLock);
  // Waits until every block handed over is written (or dropped after a
  // failure): 0, or the errno of the first write that failed.
  int drain() EXCLUDES(mLock);
  // The errno of the first write that failed so far, or 0; never waits.
  int failure() EXCLUDES(mLock);

 private:
  void work() EXCLUDES(mLock);

  const int mFd;
  const std::size_t mMaxWaiting;
  bool mStarted = false;  // the feeder's
  bool mInLine = false;   // the feeder's: no thread could be had
  fw::Mutex mLock;
  fw::CondVar mChanged;
  std::deque<std::vector<char>> mWaiting GUARDED_BY(mLock);
  std::vector<std::vector<char>> mSpare GUARDED_BY(mLock);
  bool mWriting GUARDED_BY(mLock) = false;  // a block taken from mWaiting is being written
  bool mStop GUARDED_BY(mLock) = false;
  int mError GUARDED_BY(mLock) = 0;
  std::thread mThread;
};

}  // namespace download
