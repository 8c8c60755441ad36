/*
 * A bounded queue joins the feeder to one writing thread: put() moves a full block into mWaiting,
 * and work() writes it with the lock released and returns the emptied buffer through mSpare. Both
 * sides wait on the one condition variable, so every wait rechecks its own condition.
 */
#include "download/BlockWriter.h"

#include <system_error>
#include <utility>

#include "osx/FileSystem.h"

namespace download {

// With a limit of 0 put() would wait forever, since an empty queue already reaches it.
BlockWriter::BlockWriter(int fd, std::size_t maxWaiting)
    : mFd(fd), mMaxWaiting(maxWaiting == 0 ? 1 : maxWaiting) {}

BlockWriter::~BlockWriter() {
  drain();
  {
    fw::MutexLock hold(mLock);
    mStop = true;
  }
  mChanged.notifyAll();
  if (mThread.joinable()) mThread.join();
}

bool BlockWriter::put(std::vector<char>& block) {
  if (!mStarted && !mInLine) {
    mStarted = true;
    try {
      mThread = std::thread([this] { work(); });
    } catch (const std::system_error&) {
      mInLine = true;
    }
  }
  // Read before the move below takes the buffer away.
  const std::size_t capacity = block.capacity();
  if (mInLine) {
    fw::MutexLock hold(mLock);
    if (mError != 0) return false;
    osx::FsSize put = osx::FileSystem::current().write(mFd, block.data(), block.size());
    if (!put.ok()) {
      mError = put.error;
      return false;
    }
    block.clear();
    return true;
  }
  std::vector<char> empty;
  {
    fw::MutexLock hold(mLock);
    while (mError == 0 && mWaiting.size() >= mMaxWaiting) mChanged.wait(mLock);
    if (mError != 0) return false;
    mWaiting.push_back(std::move(block));
    if (!mSpare.empty()) {
      empty = std::move(mSpare.back());
      mSpare.pop_back();
    }
  }
  mChanged.notifyAll();
  empty.clear();
  // Allocates only when no spare was had or it is smaller.
  empty.reserve(capacity);
  block = std::move(empty);
  return true;
}

int BlockWriter::drain() {
  fw::MutexLock hold(mLock);
  while (!mWaiting.empty() || mWriting) mChanged.wait(mLock);
  return mError;
}

int BlockWriter::failure() {
  fw::MutexLock hold(mLock);
  return mError;
}

void BlockWriter::work() {
  mLock.lock();
  for (;;) {
    while (!mStop && mWaiting.empty()) mChanged.wait(mLock);
    // mStop alone does not end the loop: blocks still queued go first.
    if (mWaiting.empty()) break;
    std::vector<char> block = std::move(mWaiting.front());
    mWaiting.pop_front();
    if (mError == 0) {
      // Marks the block that has left mWaiting, so drain() cannot answer before its write ends.
      mWriting = true;
      mLock.unlock();
      osx::FsSize put = osx::FileSystem::current().write(mFd, block.data(), block.size());
      mLock.lock();
      mWriting = false;
      if (!put.ok()) mError = put.error;
    }
    block.clear();
    if (mSpare.size() < mMaxWaiting) mSpare.push_back(std::move(block));
    mChanged.notifyAll();
  }
  mLock.unlock();
}

}  // namespace download
