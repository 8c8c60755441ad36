#include "files/ZipOutputFile.h"

#include <cerrno>

#include "files/SyncAhead.h"
#include "osx/FileSystem.h"

ZipOutputFile::~ZipOutputFile() { close(); }

bool ZipOutputFile::create(const std::string& path) {
  close();
  osx::FsHandle handle = osx::FileSystem::current().open(
      path, osx::kFsWrite | osx::kFsCreate | osx::kFsExclusive | osx::kFsNoFollow, 0644);
  mExisted = handle.error == EEXIST;
  mFailed = false;
  mNotWrittenBack = 0;
  if (!handle.ok()) return false;
  mFd = handle.fd;
  mPath = path;
  return true;
}

bool ZipOutputFile::write(const void* data, std::size_t n) {
  if (mFd < 0 || mFailed) return false;
  if (n == 0) return true;
  osx::FsSize written = osx::FileSystem::current().write(mFd, static_cast<const char*>(data), n);
  mFailed = !written.ok() || written.size != n;
  mNotWrittenBack += n;
  // A large entry's pages go out while it is written, not all at its end.
  if (!mFailed && mNotWrittenBack >= kWriteBackEvery) {
    osx::FileSystem::current().startWriteBack(mFd);
    mNotWrittenBack = 0;
  }
  return !mFailed;
}

bool ZipOutputFile::close() {
  if (mFd < 0) return true;
  // The swap syncs the staged files; writing each entry back as it is
  // finished (and syncing it ahead, when there is a SyncAhead) leaves that
  // sync little to wait for.
  if (!mFailed) {
    osx::FileSystem::current().startWriteBack(mFd);
    if (mAhead && mAhead->take(mFd, mPath)) {
      mFd = -1;
      return true;
    }
  }
  bool closed = osx::FileSystem::current().close(mFd).ok();
  mFd = -1;
  return closed && !mFailed;
}

UnpackResult ZipOutputFile::closeAfter(UnpackResult decoded, const std::string& target) {
  const bool closed = close();
  if (decoded.ok() && !closed)
    return UnpackResult::failure(UnpackResult::Phase::Write, "Could not write destination file",
                                 target);
  return decoded;
}
