/*
 * Runs a decoder on a second thread, fed through a bounded queue of byte pieces. The feeder opens
 * an entry with begin, queues bytes with push and marks their end with finish; the work loop takes
 * the pieces in order and leaves one outcome, which result, poll or settle collects. One lock
 * guards the queue and the flags, and one condition variable serves both directions, so a woken
 * thread rechecks its own condition.
 */
#include "files/ZipEntryWorker.h"

#include <system_error>
#include <utility>

#include "files/ZipOutputFile.h"

namespace {

using Phase = UnpackResult::Phase;

}  // namespace

ZipEntryWorker::ZipEntryWorker(std::size_t maxQueued) : mMaxQueued(maxQueued) {}

ZipEntryWorker::~ZipEntryWorker() {
  {
    fw::MutexLock hold(mLock);
    mStop = true;
  }
  mChanged.notifyAll();
  if (mWorker.joinable()) mWorker.join();
  if (mOut) mOut->close();
}

bool ZipEntryWorker::start() {
  try {
    mWorker = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ZipEntryWorker::begin(const ZipEntry& entry, std::unique_ptr<ZipOutputFile> out,
                           const std::string& target) {
  mBusy = true;
  mTarget = target;
  mOut = std::move(out);
  // Needs no lock: until mEntryOpen is set below, the worker stays in its wait and touches neither
  // decoder nor file.
  UnpackResult begun = mDecoder.begin(entry, mOut.get(), target);
  if (!begun.ok()) mOut->close();
  {
    fw::MutexLock hold(mLock);
    mEntryOpen = true;
    mAllPushed = false;
    mDone = !begun.ok();
    mOutcome = begun;
  }
  mChanged.notifyAll();
}

bool ZipEntryWorker::push(const char* data, std::size_t n) {
  // An empty piece must not be queued, since work() takes one for the end of the entry.
  if (n == 0) return true;
  {
    // With a bound of 100 and 80 bytes queued, a piece of 30 waits until at most 70 remain.
    fw::MutexLock hold(mLock);
    // A piece larger than the bound goes in alone.
    while (!mDone && !mStop && mQueued > 0 && mQueued + n > mMaxQueued) mChanged.wait(mLock);
    if (mDone || mStop) return false;
    mQueue.emplace_back(data, n);
    mQueued += n;
  }
  mChanged.notifyAll();
  return true;
}

void ZipEntryWorker::finish() {
  {
    fw::MutexLock hold(mLock);
    mAllPushed = true;
  }
  mChanged.notifyAll();
}

UnpackResult ZipEntryWorker::take() {
  UnpackResult outcome = mOutcome;
  mEntryOpen = false;
  mAllPushed = false;
  mDone = false;
  mDecoding = false;
  mQueue.clear();
  mQueued = 0;
  mOutcome = UnpackResult{};
  mBusy = false;
  return outcome;
}

UnpackResult ZipEntryWorker::result() {
  fw::MutexLock hold(mLock);
  while (!mDone && !mStop) mChanged.wait(mLock);
  if (!mDone) return UnpackResult::failure(Phase::Write, "Unpack stopped", mTarget);
  return take();
}

std::optional<UnpackResult> ZipEntryWorker::poll() {
  fw::MutexLock hold(mLock);
  if (!mDone) return std::nullopt;
  return take();
}

std::optional<UnpackResult> ZipEntryWorker::settle() {
  // mDecoding covers the piece already off the queue, whose failure an empty queue alone would
  // miss.
  fw::MutexLock hold(mLock);
  while (!mDone && !mStop && (!mQueue.empty() || mDecoding)) mChanged.wait(mLock);
  if (!mDone) return std::nullopt;
  return take();
}

void ZipEntryWorker::work() {
  for (;;) {
    std::string piece;
    {
      fw::MutexLock hold(mLock);
      while (!mStop && !(mEntryOpen && !mDone && (!mQueue.empty() || mAllPushed)))
        mChanged.wait(mLock);
      if (mStop) return;
      if (!mQueue.empty()) {
        piece = std::move(mQueue.front());
        mQueue.pop_front();
        mQueued -= piece.size();
        mDecoding = true;
      }
    }
    mChanged.notifyAll();
    // The decoder and the file are this thread's until the outcome is set.
    UnpackResult outcome;
    bool ended = piece.empty();
    if (ended) {
      outcome = mDecoder.end();
    } else {
      outcome = mDecoder.push(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
      ended = !outcome.ok();
    }
    if (!ended) {
      {
        fw::MutexLock hold(mLock);
        mDecoding = false;
      }
      mChanged.notifyAll();
      continue;
    }
    // Closing comes before mDone is set, so whoever collects the outcome finds the file already
    // closed.
    outcome = mOut->closeAfter(outcome, mTarget);
    {
      fw::MutexLock hold(mLock);
      mDecoding = false;
      mOutcome = outcome;
      mDone = true;
      // After a failure, pieces pushed meanwhile are dropped undecoded.
      mQueue.clear();
      mQueued = 0;
    }
    mChanged.notifyAll();
  }
}
