#include "files/ZipOutputFile.h"

#include <cerrno>

#include "osx/FileSystem.h"

ZipOutputFile::~ZipOutputFile() { close(); }

bool ZipOutputFile::create(const std::string& path) {
  close();
  osx::FsHandle handle = osx::FileSystem::current().open(
      path, osx::kFsWrite | osx::kFsCreate | osx::kFsExclusive | osx::kFsNoFollow, 0644);
  mExisted = handle.error == EEXIST;
  mFailed = false;
  if (!handle.ok()) return false;
  mFd = handle.fd;
  return true;
}

bool ZipOutputFile::write(const void* data, std::size_t n) {
  if (mFd < 0 || mFailed) return false;
  if (n == 0) return true;
  osx::FsSize written = osx::FileSystem::current().write(mFd, static_cast<const char*>(data), n);
  mFailed = !written.ok() || written.size != n;
  return !mFailed;
}

bool ZipOutputFile::close() {
  if (mFd < 0) return true;
  // The swap syncs the staged files' file system; writing each entry back
  // as it is finished leaves that sync little to wait for.
  if (!mFailed) osx::FileSystem::current().startWriteBack(mFd);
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
