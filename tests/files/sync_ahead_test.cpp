// SyncAhead: the files it takes are synced and closed on its own thread and
// recorded as they stood before their sync (syncedfiles), so that a later
// sync of their tree leaves them out until they change; a failed sync is
// kept for finish(), and what it does not take stays the caller's.
#include "files/SyncAhead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "FaultInjectingFileSystem.h"
#include "TempDir.h"
#include "files/SyncedFiles.h"
#include "sync/Mutex.h"

namespace fwtest {
namespace {

namespace fs = std::filesystem;

// A file written with content and opened for writing through the current
// file system (so that a fault-injecting one watches its descriptor).
int openWatched(const std::string& path, const std::string& content) {
  writeFile(path, content);
  osx::FsHandle handle = osx::FileSystem::current().open(path, osx::kFsWrite, 0);
  EXPECT_TRUE(handle.ok()) << path;
  return handle.fd;
}

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

osx::FsInfo statusOf(const std::string& path) { return osx::FileSystem::posix().linkStatus(path); }

class SyncAheadTest : public ::testing::Test {
 protected:
  void SetUp() override { syncedfiles::forget(); }
  void TearDown() override { syncedfiles::forget(); }
  TempDir dir;
};

TEST_F(SyncAheadTest, TakenFilesAreSyncedClosedAndRecordedUntilTheyChange) {
  FaultInjectingFileSystem faults;
  faults.onlyUnder(dir.path());
  osx::ScopedFileSystem installed(faults);
  std::vector<int> fds;
  {
    SyncAhead ahead;
    for (const char* name : {"same", "moded", "grown", "rewritten"}) {
      int fd = openWatched(dir / name, std::string("content of ") + name);
      fds.push_back(fd);
      ASSERT_TRUE(ahead.take(fd, dir / name));
    }
    SyncAhead::Failure failure = ahead.finish();
    EXPECT_EQ(failure.error, 0) << failure.path;
    EXPECT_EQ(faults.calls(osx::FsOp::Sync), 4);
    EXPECT_EQ(faults.calls(osx::FsOp::Close), 4);
  }
  for (int fd : fds) EXPECT_FALSE(isOpen(fd)) << "descriptor " << fd << " left open";

  // Changed after its sync in any way a later tree sync must see: no longer
  // taken for synced.
  fs::permissions(dir / "moded", fs::perms(0755));
  writeFile(dir / "grown", "content of grown, and more");
  // The same size and mode, written again a clock tick later: the change
  // times tell.
  ::usleep(20000);
  writeFile(dir / "rewritten", "CONTENT OF rewritten");
  EXPECT_TRUE(syncedfiles::take(statusOf(dir / "same")));
  EXPECT_FALSE(syncedfiles::take(statusOf(dir / "same"))) << "a record serves one sync";
  for (const char* name : {"moded", "grown", "rewritten"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(syncedfiles::take(statusOf(dir / name)));
  }
}

TEST_F(SyncAheadTest, AFailedSyncIsAnsweredAndNothingIsRecordedOrTakenAfterIt) {
  FaultInjectingFileSystem faults;
  faults.onlyUnder(dir.path());
  faults.failNth(osx::FsOp::Sync, 2, EIO);
  osx::ScopedFileSystem installed(faults);
  SyncAhead ahead;
  std::vector<std::string> names = {"a", "b", "c"};
  for (const std::string& name : names)
    ASSERT_TRUE(ahead.take(openWatched(dir / name, name), dir / name));
  SyncAhead::Failure failure = ahead.finish();
  EXPECT_EQ(failure.error, EIO);
  EXPECT_EQ(failure.path, dir / "b");
  EXPECT_TRUE(syncedfiles::take(statusOf(dir / "a")));
  EXPECT_FALSE(syncedfiles::take(statusOf(dir / "b")));
  EXPECT_FALSE(syncedfiles::take(statusOf(dir / "c"))) << "synced after the failure";
  int fd = openWatched(dir / "d", "d");
  EXPECT_FALSE(ahead.take(fd, dir / "d")) << "taken after a failure";
  EXPECT_TRUE(isOpen(fd));
  ::close(fd);
}

// A file system whose syncs wait until released, to hold files waiting.
class HeldSyncs : public osx::FileSystemWrapper {
 public:
  HeldSyncs() : FileSystemWrapper(osx::FileSystem::posix()) {}
  osx::FsStatus sync(int fd) override {
    fw::MutexLock hold(mMutex);
    while (mHeld) mChanged.wait(mMutex);
    return target().sync(fd);
  }
  void release() {
    fw::MutexLock hold(mMutex);
    mHeld = false;
    mChanged.notifyAll();
  }

 private:
  fw::Mutex mMutex;
  fw::CondVar mChanged;
  bool mHeld GUARDED_BY(mMutex) = true;
};

TEST_F(SyncAheadTest, BeyondTheFilesItMayHoldItTakesNoneAndEveryFileTakenIsClosed) {
  HeldSyncs held;
  osx::ScopedFileSystem installed(held);
  std::vector<int> taken;
  int refused = -1;
  {
    SyncAhead ahead;
    // Destroyed before ahead, whatever the test finds: the worker is let go.
    struct Release {
      HeldSyncs& held;
      ~Release() { held.release(); }
    } release{held};
    // A batch held in its first sync by the worker and kMaxWaiting waiting:
    // the one after them is refused.
    for (std::size_t i = 0; i < 3 * SyncAhead::kMaxWaiting && refused < 0; ++i) {
      const std::string path = dir / ("f" + std::to_string(i));
      int fd = openWatched(path, "x");
      if (ahead.take(fd, path)) {
        taken.push_back(fd);
      } else {
        refused = fd;
      }
    }
    ASSERT_GE(refused, 0) << "took every file";
    EXPECT_GE(taken.size(), SyncAhead::kMaxWaiting);
    EXPECT_LE(taken.size(), 2 * SyncAhead::kMaxWaiting) << "more than a batch and those waiting";
    EXPECT_TRUE(isOpen(refused)) << "a file not taken is the caller's";
    ::close(refused);
  }
  for (int fd : taken) EXPECT_FALSE(isOpen(fd)) << "descriptor " << fd << " left open";
}

}  // namespace
}  // namespace fwtest
