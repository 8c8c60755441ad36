#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <thread>

#include "sync/Mutex.h"

namespace osx {
class FileSystem;
}

// Syncs the files an unpack has finished while the unpack goes on (a
// download still arriving), on a thread of its own, so that the sync of the
// whole staged tree before its swap finds them on disk already: each file
// is synced and closed, and recorded in syncedfiles as it stood just before
// its sync (the tree's sync leaves it out unless it changed since).
//
// The files are synced in batches, at most one batch every kBatchPause
// (each waiting file then; finish() starts the next batch at once): a sync
// makes the file system commit its journal, which holds up the unpack's next
// file creations, so that syncing file by file would slow an unpack of many
// small files arriving fast; in one batch the first sync commits what the
// others need.
//
// Only a hint when it cannot help: a file it does not take (no thread to be
// had, too many waiting) is closed by the caller and synced with the tree.
// A failure is not: a failed sync or close is kept and finish() answers it,
// since the tree's later sync of the same file may no longer see the error;
// after a failure nothing more is taken or synced.
//
// Threads: take() may be called from any thread; finish() and the
// destructor by the owner, once no other thread calls take(). All calls go
// through the osx::FileSystem current at construction.
class SyncAhead {
 public:
  // At most this many files wait for their sync; more are not taken.
  static constexpr std::size_t kMaxWaiting = 64;
  static constexpr std::chrono::milliseconds kBatchPause{50};

  struct Failure {
    int error = 0;  // 0: every file taken is on disk
    std::string path;
  };

  SyncAhead();
  // Stops at once: files still waiting (or in the batch under way) are
  // closed without their sync.
  ~SyncAhead();
  SyncAhead(const SyncAhead&) = delete;
  SyncAhead& operator=(const SyncAhead&) = delete;

  // Takes fd, a file just written (named path, for the failure) to sync and
  // close; the descriptor is then this object's. False when it is not taken
  // (the caller keeps it and closes it).
  bool take(int fd, const std::string& path) EXCLUDES(mLock);
  // Waits until every file taken is synced and closed; the first failure.
  Failure finish() EXCLUDES(mLock);

 private:
  struct Waiting {
    int fd = -1;
    std::string path;
  };
  void work() EXCLUDES(mLock);
  void syncOne(const Waiting& file) EXCLUDES(mLock);

  osx::FileSystem& mFs;
  fw::Mutex mLock;
  fw::CondVar mChanged;
  std::deque<Waiting> mWaiting GUARDED_BY(mLock);
  bool mSyncing GUARDED_BY(mLock) = false;   // the worker holds files taken from mWaiting
  bool mDraining GUARDED_BY(mLock) = false;  // finish() waits: no pause before a batch
  bool mStop GUARDED_BY(mLock) = false;
  bool mNoThread GUARDED_BY(mLock) = false;
  bool mStarted GUARDED_BY(mLock) = false;
  Failure mFailure GUARDED_BY(mLock);
  std::thread mWorker;
};
