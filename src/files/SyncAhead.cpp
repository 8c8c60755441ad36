/*
 * Hands finished files from the unpacking threads to one worker through a queue under mLock. The
 * first accepted file starts the worker, which empties the queue a batch at a time and syncs and
 * closes outside the lock, so that callers can go on queueing. One condition variable serves the
 * worker and finish(), so each rechecks its own condition after waking.
 */
#include "files/SyncAhead.h"

#include <system_error>
#include <utility>

#include "files/SyncedFiles.h"
#include "osx/FileSystem.h"

SyncAhead::SyncAhead() : mFs(osx::FileSystem::current()) {}

SyncAhead::~SyncAhead() {
  {
    fw::MutexLock hold(mLock);
    mStop = true;
    mChanged.notifyAll();
  }
  // Joined without mLock, which the worker needs to see mStop and to end its batch.
  if (mWorker.joinable()) mWorker.join();
  fw::MutexLock hold(mLock);
  for (const Waiting& file : mWaiting) mFs.close(file.fd);
  mWaiting.clear();
}

bool SyncAhead::take(int fd, const std::string& path) {
  fw::MutexLock hold(mLock);
  // Files in the batch under way do not count here, only those still queued.
  if (mStop || mNoThread || mFailure.error != 0 || mWaiting.size() >= kMaxWaiting) return false;
  if (!mStarted) {
    try {
      mWorker = std::thread([this] { work(); });
    } catch (const std::system_error&) {
      mNoThread = true;
      return false;
    }
    mStarted = true;
  }
  mWaiting.push_back(Waiting{fd, path});
  mChanged.notifyAll();
  return true;
}

SyncAhead::Failure SyncAhead::finish() {
  fw::MutexLock hold(mLock);
  mDraining = true;
  mChanged.notifyAll();
  while (!mWaiting.empty() || mSyncing) mChanged.wait(mLock);
  return mFailure;
}

void SyncAhead::work() {
  auto nextBatch = std::chrono::steady_clock::now();
  for (;;) {
    std::deque<Waiting> batch;
    {
      fw::MutexLock hold(mLock);
      for (;;) {
        if (mStop) return;
        if (mWaiting.empty()) {
          mChanged.wait(mLock);
        } else if (!mDraining && std::chrono::steady_clock::now() < nextBatch) {
          mChanged.waitUntil(mLock, nextBatch);
        } else {
          break;
        }
      }
      // Emptying the queue and setting mSyncing under one lock keeps finish() from seeing no work
      // while the batch is still open.
      batch.swap(mWaiting);
      mSyncing = true;
    }
    // The pause runs from the start of a batch: after one that took 80 ms the next may start at
    // once.
    nextBatch = std::chrono::steady_clock::now() + kBatchPause;
    for (const Waiting& file : batch) syncOne(file);
    fw::MutexLock hold(mLock);
    mSyncing = false;
    mChanged.notifyAll();
  }
}

// Closes the file, syncing it first unless a sync failed already or the
// object is going. The file as it stands before the sync is what the sync puts on disk at
// least; anything changed later no longer matches the record.
void SyncAhead::syncOne(const Waiting& file) {
  bool failed;
  {
    fw::MutexLock hold(mLock);
    failed = mFailure.error != 0 || mStop;
  }
  const osx::FsInfo before = failed ? osx::FsInfo{} : mFs.fileStatus(file.fd);
  const int synced = failed ? 0 : mFs.sync(file.fd).error;
  const int closed = mFs.close(file.fd).error;
  if (failed) return;
  if (synced == 0 && closed == 0) {
    syncedfiles::record(before);
    return;
  }
  fw::MutexLock hold(mLock);
  // Only the worker writes mFailure, and it found none above, so the first failure stays. A sync
  // error goes before a close error.
  mFailure = Failure{synced ? synced : closed, file.path};
}
