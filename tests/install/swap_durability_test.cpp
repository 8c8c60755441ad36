// The order in which a swap makes its work durable: every file and folder of
// the staged items synced before the first item is moved, the folders of the moved
// items synced after the last move and before a replaced item is removed;
// and a sync that fails before the swap fails it with nothing moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "InstallFixtures.h"
#include "install/InstallPaths.h"
#include "install/Staging.h"
#include "install/Swap.h"
#include "osx/FileSystemWrapper.h"
#include "sync/Mutex.h"

namespace fwtest {
namespace {

// Records the calls that change or flush entries, in order (successful
// ones only; a file's sync under the path it was opened with); with
// noExchange every exchange fails with EINVAL, and syncError fails every
// sync of a file.
class Recording : public osx::FileSystemWrapper {
 public:
  // Calls that take a single path leave other empty; rename and exchange fill both.
  struct Call {
    osx::FsOp op;
    std::string path;
    std::string other;
  };
  Recording(bool noExchange, int syncError)
      : FileSystemWrapper(osx::FileSystem::posix()),
        mNoExchange(noExchange),
        mSyncError(syncError) {}

  osx::FsStatus rename(const std::string& from, const std::string& to) override {
    return note(osx::FsOp::Rename, from, to, target().rename(from, to));
  }
  osx::FsStatus exchange(const std::string& a, const std::string& b) override {
    // The refusal returns before note, so a failed exchange leaves no trace in the record and the
    // swap has to move the item by other means.
    if (mNoExchange) return osx::FsStatus{EINVAL};
    return note(osx::FsOp::Exchange, a, b, target().exchange(a, b));
  }
  osx::FsStatus unlink(const std::string& path) override {
    return note(osx::FsOp::Unlink, path, "", target().unlink(path));
  }
  osx::FsStatus removeDirectory(const std::string& path) override {
    return note(osx::FsOp::RemoveDirectory, path, "", target().removeDirectory(path));
  }
  osx::FsStatus syncDirectory(const std::string& path) override {
    return note(osx::FsOp::SyncDirectory, path, "", target().syncDirectory(path));
  }
  // A later sync gets only a descriptor, so the path is remembered here under its number. When the
  // system hands out a closed number again, the next open overwrites the entry, so a number stands
  // for the file opened last.
  osx::FsHandle open(const std::string& path, unsigned flags, unsigned mode) override {
    osx::FsHandle handle = target().open(path, flags, mode);
    fw::MutexLock lock(mMutex);
    if (handle.ok()) mOpened[handle.fd] = path;
    return handle;
  }
  osx::FsStatus sync(int fd) override {
    // Returns before the real call and before the record. Folder syncs go through syncDirectory
    // and still succeed while mSyncError is set.
    if (mSyncError) return osx::FsStatus{mSyncError};
    std::string path;
    {
      // The lock ends with this block because note takes the same mutex again below.
      fw::MutexLock lock(mMutex);
      path = mOpened[fd];
    }
    return note(osx::FsOp::Sync, path, "", target().sync(fd));
  }
  std::vector<Call> calls() {
    fw::MutexLock lock(mMutex);
    return mCalls;
  }

 private:
  // The real call has already run when the caller's arguments are evaluated, so no disk work is
  // done under the mutex. Calls from several threads are recorded in the order in which they get
  // the lock.
  osx::FsStatus note(osx::FsOp op, const std::string& a, const std::string& b,
                     osx::FsStatus status) {
    fw::MutexLock lock(mMutex);
    if (status.ok()) mCalls.push_back({op, a, b});
    return status;
  }
  bool mNoExchange;
  int mSyncError;
  fw::Mutex mMutex;
  std::vector<Call> mCalls GUARDED_BY(mMutex);
  std::map<int, std::string> mOpened GUARDED_BY(mMutex);
};

struct Case {
  const char* name;
  std::map<std::string, std::string> installed;  // under app/
  std::vector<std::string> replaced;             // final places, under app/
  std::vector<std::string> removed;              // final places only removed
  bool noExchange;
};

// In the first case nothing is installed at runtime, so there is no old item to set aside or
// remove. Every case replaces at least one item, which the tests rely on when they look for a
// first move and at items[0]. In the last two, launcher is installed as a file and staged as a
// folder, so the kind of the item changes too.
const Case kCases[] = {
    {"one item onto a free place", {{"other", "x"}}, {"runtime"}, {}, false},
    {"one item exchanged", {{"runtime/lib", "old"}}, {"runtime"}, {}, false},
    {"one folder replaced file by file", {{"runtime/lib", "old"}}, {"runtime"}, {}, true},
    {"two items and a removal",
     {{"runtime/lib", "old"}, {"launcher", "old"}, {"game/data", "old"}},
     {"runtime", "launcher"},
     {"game"},
     false},
    {"two items and a removal, renamed",
     {{"runtime/lib", "old"}, {"launcher", "old"}, {"game/data", "old"}},
     {"runtime", "launcher"},
     {"game"},
     true},
};

struct SwapCase {
  // Declared first because log, journal and the items are built from its path, and so destroyed
  // last.
  TempDir dir;
  LogFile log{dir / "log.txt", false, false};
  std::string journal = installpaths::journal(dir.path());
  std::vector<SwapItem> items;

  // Stages, for each replaced name, a folder with the single file lib: for runtime it holds "new
  // runtime". Replaced items go in before removals, so items[0] has a staged path. All this
  // happens before a test installs its Recording and is not recorded.
  explicit SwapCase(const Case& c) {
    writeTree(dir / "app", c.installed);
    for (const std::string& name : c.replaced) {
      Staging staging(dir / ("app/" + name));
      EXPECT_TRUE(staging.prepare().ok());
      writeTree(staging.stagedPath(), {{"lib", "new " + name}});
      items.push_back(staging.swapItem());
    }
    for (const std::string& name : c.removed) {
      // The Staging only supplies the names of the places and is not prepared; the cleared staged
      // path makes the item a removal.
      SwapItem item = Staging(dir / ("app/" + name)).swapItem();
      item.stagedPath.clear();
      items.push_back(item);
    }
  }
  // True when path is one of the items' places (not the journal), or in a
  // staged folder (whose files a folder replaced file by file moves).
  bool itemPath(const std::string& path) const {
    // The slash keeps a neighbour whose name merely begins the same from matching. Without the
    // check for an empty staged path, the prefix for a removal would be "/" and match every
    // absolute path.
    return std::any_of(items.begin(), items.end(), [&](const SwapItem& item) {
      return path == item.finalPath || path == item.stagedPath || path == item.asidePath ||
             (!item.stagedPath.empty() && path.rfind(item.stagedPath + "/", 0) == 0);
    });
  }
  // True when path is, or lies in, a place where an old item can wait for its removal: an exchange
  // leaves it where the new one was staged, a rename at the aside path.
  bool underOld(const std::string& path) const {
    return std::any_of(items.begin(), items.end(), [&](const SwapItem& item) {
      for (const std::string& place : {item.stagedPath, item.asidePath}) {
        if (!place.empty() && (path == place || path.rfind(place + "/", 0) == 0)) return true;
      }
      return false;
    });
  }
};

// Cuts the recorded calls at the first move, the last move and the first removal of an old item,
// and looks for each sync only in the stretch where it has to lie.
TEST(SwapDurability, StagedItemsReachTheDiskBeforeTheSwapAndItsFoldersAfter) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SwapCase s(c);
    Recording recording(c.noExchange, 0);
    InstallResult result;
    {
      osx::ScopedFileSystem installed(recording);
      result = Swap(s.journal, "test", s.log).run(s.items);
    }
    ASSERT_TRUE(result.ok()) << result.cause;
    std::vector<Recording::Call> calls = recording.calls();
    // Renames of other files must not count as moves, or the cuts would fall in the wrong place.
    auto moves = [&](const Recording::Call& call) {
      return (call.op == osx::FsOp::Rename || call.op == osx::FsOp::Exchange) &&
             s.itemPath(call.path);
    };
    auto firstMove = std::find_if(calls.begin(), calls.end(), moves);
    // base() of the reverse iterator points one past the call found. With sync, rename, rename,
    // syncDirectory, firstMove is at index 1 and lastMove at index 3, so a search from lastMove
    // starts at the folder sync.
    auto lastMove = std::find_if(calls.rbegin(), calls.rend(), moves).base();
    ASSERT_NE(firstMove, calls.end());
    // Every file and folder staged was synced before the first move.
    for (const SwapItem& item : s.items) {
      if (item.stagedPath.empty()) continue;
      // The staged tree is one file and its folder: "/lib" has to be flushed by sync, the empty
      // suffix, the folder itself, by syncDirectory.
      for (const std::string& rel : {std::string("/lib"), std::string()}) {
        const osx::FsOp op = rel.empty() ? osx::FsOp::SyncDirectory : osx::FsOp::Sync;
        bool synced = std::any_of(calls.begin(), firstMove, [&](const Recording::Call& call) {
          return call.op == op && call.path == item.stagedPath + rel;
        });
        EXPECT_TRUE(synced) << "not synced before the swap: " << item.stagedPath + rel;
      }
    }
    // The first removal of a replaced item, if any, comes after the syncs.
    auto firstRemoval = std::find_if(lastMove, calls.end(), [&](const Recording::Call& call) {
      // Unlinks outside the items' places are passed over. With no old item to remove, this is
      // calls.end() and the syncs may lie anywhere after the last move.
      return (call.op == osx::FsOp::Unlink || call.op == osx::FsOp::RemoveDirectory) &&
             s.underOld(call.path);
    });
    for (const SwapItem& item : s.items) {
      // A move changes the folder that loses the name and the one that gains it, so the parents of
      // both places need a sync before the old item may go.
      for (const std::string& path : {item.finalPath, item.asidePath}) {
        std::string folder = installpaths::parentOf(path);
        bool synced = std::any_of(lastMove, firstRemoval, [&](const Recording::Call& call) {
          return call.op == osx::FsOp::SyncDirectory && call.path == folder;
        });
        EXPECT_TRUE(synced) << "not synced after the swap, before removals: " << folder;
      }
    }
    for (const std::string& name : c.replaced) {
      EXPECT_EQ(readFile(s.dir / ("app/" + name + "/lib")), "new " + name);
    }
  }
}

TEST(SwapDurability, AFailedSyncBeforeTheSwapFailsItWithNothingMoved) {
  for (const Case& c : kCases) {
    for (int error : {EIO, ENOSPC}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::strerror(error));
      SwapCase s(c);
      Recording recording(c.noExchange, error);
      InstallResult result;
      {
        osx::ScopedFileSystem installed(recording);
        result = Swap(s.journal, "test", s.log).run(s.items);
      }
      EXPECT_FALSE(result.ok());
      EXPECT_EQ(result.phase, InstallResult::Phase::Swap);
      // items[0] is a replaced item in every case, so this path is never empty.
      EXPECT_EQ(result.path, s.items[0].stagedPath);
      EXPECT_NE(result.cause.find("not written to disk"), std::string::npos) << result.cause;
      EXPECT_FALSE(Swap::pending(s.journal));
      std::map<std::string, std::string> app = readTree(s.dir / "app");
      // The staging folder lies inside app/ and keeps its content after the failure, so it is
      // dropped before the comparison with what was installed.
      std::erase_if(app, [](const auto& e) { return e.first.rfind(".fernwatch", 0) == 0; });
      EXPECT_EQ(app, c.installed);
      for (const SwapItem& item : s.items) {
        if (!item.stagedPath.empty()) {
          EXPECT_TRUE(fs::exists(item.stagedPath));
        }
      }
      // The equal tree above does not rule out a move that was undone again; the record would
      // still show it.
      for (const Recording::Call& call : recording.calls()) {
        EXPECT_FALSE((call.op == osx::FsOp::Rename || call.op == osx::FsOp::Exchange) &&
                     s.itemPath(call.path))
            << "moved " << call.path;
      }
    }
  }
}

}  // namespace
}  // namespace fwtest
