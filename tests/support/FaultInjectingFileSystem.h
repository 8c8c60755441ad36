#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "osx/FileSystem.h"
#include "osx/FileSystemWrapper.h"
#include "sync/Mutex.h"

// A file system for tests that passes every call to the real one, counts
// the calls of each kind, and fails the one chosen with failNth (or every
// call of a kind with failAll) with the errno given, without performing it
// (a failed close still closes the descriptor, as the system does).
// Install it with osx::ScopedFileSystem. With onlyUnder, only calls on
// paths under that folder (and on descriptors opened there) are counted
// and may fail; everything else passes untouched. Thread-safe.
class FaultInjectingFileSystem : public osx::FileSystemWrapper {
 public:
  FaultInjectingFileSystem() : FileSystemWrapper(osx::FileSystem::posix()) {}

  void onlyUnder(const std::string& folder) {
    fw::MutexLock lock(mMutex);
    mFolder = folder;
  }
  // The nth call of op from now (1 is the next one) fails with error.
  void failNth(osx::FsOp op, int n, int error) {
    fw::MutexLock lock(mMutex);
    mFailOp = op;
    mFailAt = mCalls[op] + n;
    mError = error;
    mFailAlways = false;
  }
  void failAll(osx::FsOp op, int error) {
    fw::MutexLock lock(mMutex);
    mFailOp = op;
    mFailAt = 0;
    mError = error;
    mFailAlways = true;
  }
  // From now on freeSpace answers bytes for watched paths (as if the file
  // system had that much left), until clearFaults.
  void fakeFreeSpace(std::uint64_t bytes) {
    fw::MutexLock lock(mMutex);
    mFakeSpace = bytes;
  }
  void clearFaults() {
    fw::MutexLock lock(mMutex);
    mFailAt = 0;
    mFailAlways = false;
    mFakeSpace.reset();
  }
  // Calls of op counted so far (in the watched folder).
  int calls(osx::FsOp op) {
    fw::MutexLock lock(mMutex);
    return mCalls[op];
  }
  // How many calls were made to fail.
  int failures() {
    fw::MutexLock lock(mMutex);
    return mFailures;
  }

  osx::FsHandle open(const std::string& path, unsigned flags, unsigned mode) override {
    if (int e = fault(osx::FsOp::Open, path)) return osx::FsHandle{-1, e};
    osx::FsHandle h = target().open(path, flags, mode);
    if (h.ok() && watched(path)) {
      fw::MutexLock lock(mMutex);
      mOpen[h.fd] = true;
    }
    return h;
  }
  osx::FsSize read(int fd, char* data, std::size_t n) override {
    if (int e = fault(osx::FsOp::Read, fd)) return osx::FsSize{0, e};
    return target().read(fd, data, n);
  }
  osx::FsSize write(int fd, const char* data, std::size_t n) override {
    if (int e = fault(osx::FsOp::Write, fd)) return osx::FsSize{0, e};
    return target().write(fd, data, n);
  }
  osx::FsStatus sync(int fd) override {
    if (int e = fault(osx::FsOp::Sync, fd)) return osx::FsStatus{e};
    return target().sync(fd);
  }
  osx::FsStatus close(int fd) override {
    int e = fault(osx::FsOp::Close, fd);
    {
      fw::MutexLock lock(mMutex);
      mOpen.erase(fd);
    }
    osx::FsStatus closed = target().close(fd);
    return e ? osx::FsStatus{e} : closed;
  }
  osx::FsMapping map(int fd, std::size_t size, bool writable) override {
    if (int e = fault(osx::FsOp::Map, fd)) return osx::FsMapping{nullptr, 0, e};
    return target().map(fd, size, writable);
  }
  osx::FsStatus truncate(int fd, std::int64_t size) override {
    if (int e = fault(osx::FsOp::Truncate, fd)) return osx::FsStatus{e};
    return target().truncate(fd, size);
  }
  osx::FsStatus rename(const std::string& from, const std::string& to) override {
    if (int e = fault(osx::FsOp::Rename, watched(from) ? from : to)) return osx::FsStatus{e};
    return target().rename(from, to);
  }
  osx::FsStatus exchange(const std::string& a, const std::string& b) override {
    if (int e = fault(osx::FsOp::Exchange, watched(a) ? a : b)) return osx::FsStatus{e};
    return target().exchange(a, b);
  }
  osx::FsStatus unlink(const std::string& path) override {
    if (int e = fault(osx::FsOp::Unlink, path)) return osx::FsStatus{e};
    return target().unlink(path);
  }
  osx::FsStatus removeDirectory(const std::string& path) override {
    if (int e = fault(osx::FsOp::RemoveDirectory, path)) return osx::FsStatus{e};
    return target().removeDirectory(path);
  }
  osx::FsStatus makeDirectory(const std::string& path, unsigned mode) override {
    if (int e = fault(osx::FsOp::MakeDirectory, path)) return osx::FsStatus{e};
    return target().makeDirectory(path, mode);
  }
  osx::FsInfo stat(const std::string& path) override {
    if (int e = fault(osx::FsOp::Stat, path)) return osx::FsInfo{osx::FsInfo::Missing, 0, 0, e};
    return target().stat(path);
  }
  osx::FsInfo linkStatus(const std::string& path) override {
    if (int e = fault(osx::FsOp::LinkStatus, path)) {
      return osx::FsInfo{osx::FsInfo::Missing, 0, 0, e};
    }
    return target().linkStatus(path);
  }
  osx::FsInfo fileStatus(int fd) override {
    if (int e = fault(osx::FsOp::FileStatus, fd)) return osx::FsInfo{osx::FsInfo::Missing, 0, 0, e};
    return target().fileStatus(fd);
  }
  osx::FsLink readLink(const std::string& path) override {
    if (int e = fault(osx::FsOp::ReadLink, path)) return osx::FsLink{"", e};
    return target().readLink(path);
  }
  osx::FsStatus makeLink(const std::string& linkTarget, const std::string& path) override {
    if (int e = fault(osx::FsOp::MakeLink, path)) return osx::FsStatus{e};
    return target().makeLink(linkTarget, path);
  }
  osx::FsStatus hardLink(const std::string& existing, const std::string& path) override {
    if (int e = fault(osx::FsOp::HardLink, path)) return osx::FsStatus{e};
    return target().hardLink(existing, path);
  }
  osx::FsStatus syncDirectory(const std::string& path) override {
    if (int e = fault(osx::FsOp::SyncDirectory, path)) return osx::FsStatus{e};
    return target().syncDirectory(path);
  }
  osx::FsStatus startWriteBack(int fd) override {
    if (int e = fault(osx::FsOp::StartWriteBack, fd)) return osx::FsStatus{e};
    return target().startWriteBack(fd);
  }
  osx::FsStatus setPermissions(const std::string& path, unsigned mode) override {
    if (int e = fault(osx::FsOp::SetPermissions, path)) return osx::FsStatus{e};
    return target().setPermissions(path, mode);
  }
  osx::FsListing list(const std::string& path) override {
    if (int e = fault(osx::FsOp::List, path)) return osx::FsListing{{}, e};
    return target().list(path);
  }

  osx::FsStatus access(const std::string& path, int bits) override {
    if (int e = fault(osx::FsOp::Access, path)) return osx::FsStatus{e};
    return target().access(path, bits);
  }
  osx::FsStatus lock(int fd, bool exclusive, bool wait) override {
    if (int e = fault(osx::FsOp::Lock, fd)) return osx::FsStatus{e};
    return target().lock(fd, exclusive, wait);
  }
  osx::FsStatus changeDirectory(const std::string& path) override {
    if (int e = fault(osx::FsOp::ChangeDirectory, path)) return osx::FsStatus{e};
    return target().changeDirectory(path);
  }
  osx::FsSpace freeSpace(const std::string& path) override {
    if (int e = fault(osx::FsOp::FreeSpace, path)) return osx::FsSpace{0, e};
    if (watched(path)) {
      fw::MutexLock lock(mMutex);
      if (mFakeSpace) return osx::FsSpace{*mFakeSpace, 0};
    }
    return target().freeSpace(path);
  }

 private:
  bool watched(const std::string& path) {
    fw::MutexLock lock(mMutex);
    return mFolder.empty() || path == mFolder || path.rfind(mFolder + "/", 0) == 0;
  }
  int fault(osx::FsOp op, const std::string& path) {
    if (!watched(path)) return 0;
    fw::MutexLock lock(mMutex);
    return countLocked(op);
  }
  int fault(osx::FsOp op, int fd) {
    fw::MutexLock lock(mMutex);
    if (!mFolder.empty() && mOpen.count(fd) == 0) return 0;
    return countLocked(op);
  }
  int countLocked(osx::FsOp op) REQUIRES(mMutex) {
    int n = ++mCalls[op];
    if (op != mFailOp) return 0;
    if (!mFailAlways && (mFailAt == 0 || n != mFailAt)) return 0;
    ++mFailures;
    return mError;
  }

  fw::Mutex mMutex;
  std::string mFolder GUARDED_BY(mMutex);
  std::map<osx::FsOp, int> mCalls GUARDED_BY(mMutex);
  std::map<int, bool> mOpen GUARDED_BY(mMutex);
  osx::FsOp mFailOp GUARDED_BY(mMutex) = osx::FsOp::Open;
  int mFailAt GUARDED_BY(mMutex) = 0;
  bool mFailAlways GUARDED_BY(mMutex) = false;
  int mError GUARDED_BY(mMutex) = 0;
  int mFailures GUARDED_BY(mMutex) = 0;
  std::optional<std::uint64_t> mFakeSpace GUARDED_BY(mMutex);
};

// One call to fail, for tables of cases.
struct FsFault {
  const char* name;
  osx::FsOp op;
  int error;
};

// The calls of FileSystem::writeAtomically whose failure must leave the old
// file as it was: open, write, fsync (made only by a durable write) and
// rename.
inline const std::vector<FsFault>& atomicWriteFaults() {
  static const std::vector<FsFault> faults{
      {"open", osx::FsOp::Open, EACCES},
      {"write", osx::FsOp::Write, ENOSPC},
      {"fsync", osx::FsOp::Sync, EIO},
      {"rename", osx::FsOp::Rename, EIO},
  };
  return faults;
}
