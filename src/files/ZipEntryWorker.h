#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "files/UnpackResult.h"
#include "files/ZipDirectory.h"
#include "files/ZipEntryStream.h"
#include "sync/Mutex.h"

class ZipOutputFile;

// Decodes one entry of an archive at a time on a thread of its own, fed
// with the entry's packed bytes as they arrive, so that a large entry
// inflates beside the entries after it (ZipStreamUnpacker). The checks are
// ZipEntryStream's; the file is closed when the entry is decoded.
//
// Memory: at most maxQueued packed bytes wait for the worker; push() blocks
// while they do, so a fast feeder never holds more.
//
// Threads: start, begin, push, finish, result, poll and the destructor are
// called by one thread (the feeder); the decoding runs on the worker,
// started by start() and joined by the destructor. The worker owns the output
// file and the decoder from begin() until result() has answered.
class ZipEntryWorker {
 public:
  explicit ZipEntryWorker(std::size_t maxQueued);
  // Stops at once: a pending entry is left undecoded (its file closed).
  ~ZipEntryWorker();
  // Starts the worker thread; false when no thread can be had (then the
  // object must not be used).
  bool start();
  ZipEntryWorker(const ZipEntryWorker&) = delete;
  ZipEntryWorker& operator=(const ZipEntryWorker&) = delete;

  // Starts entry, whose file out was opened for it (target names it in
  // results). The previous entry's result must have been taken.
  void begin(const ZipEntry& entry, std::unique_ptr<ZipOutputFile> out, const std::string& target);
  // The next n packed bytes; false once the entry has failed (no need to
  // push more: result() tells why).
  bool push(const char* data, std::size_t n);
  // Every packed byte was pushed.
  void finish();
  // True from begin() until result() has answered.
  bool busy() const { return mBusy; }
  // Waits until the entry is decoded (or has failed) and its file closed,
  // and answers the outcome: ZipEntryStream's checks, or a write failure.
  UnpackResult result();
  // The outcome when the entry is decoded already (as result()), else
  // nothing; never waits.
  std::optional<UnpackResult> poll();
  // Waits until every byte pushed so far is decoded (or the entry has
  // failed): the failure then (taken as by result()), else nothing. For an
  // entry whose bytes are not all pushed yet, whose outcome must be known
  // before a later failure is reported.
  std::optional<UnpackResult> settle();
  // The entry's target (for the caller to remove after a failure).
  const std::string& target() const { return mTarget; }

 private:
  void work() EXCLUDES(mLock);
  UnpackResult take() REQUIRES(mLock);

  const std::size_t mMaxQueued;
  bool mBusy = false;                   // the feeder's
  std::string mTarget;                  // the feeder's copy
  ZipEntryStream mDecoder;              // the worker's while an entry runs
  std::unique_ptr<ZipOutputFile> mOut;  // the worker's while an entry runs
  fw::Mutex mLock;
  fw::CondVar mChanged;
  std::deque<std::string> mQueue GUARDED_BY(mLock);
  std::size_t mQueued GUARDED_BY(mLock) = 0;
  bool mEntryOpen GUARDED_BY(mLock) = false;  // begin() called, result not yet made
  bool mAllPushed GUARDED_BY(mLock) = false;
  bool mDone GUARDED_BY(mLock) = false;      // the worker's outcome is in mOutcome
  bool mDecoding GUARDED_BY(mLock) = false;  // a piece taken from mQueue is being decoded
  bool mStop GUARDED_BY(mLock) = false;
  UnpackResult mOutcome GUARDED_BY(mLock);
  std::thread mWorker;
};
