#include "files/LzmaFileOut.h"

#include "osx/FileSystem.h"

LzmaFileOut::LzmaFileOut() { mStream.Write = &LzmaFileOut::write; }

LzmaFileOut::~LzmaFileOut() { close(); }

size_t LzmaFileOut::write(void* p, const void* buf, size_t size) {
  auto* self = reinterpret_cast<LzmaFileOut*>(static_cast<ISeqOutStream*>(p));
  if (size == 0 || self->mFd < 0) return 0;
  osx::FsSize written =
      osx::FileSystem::current().write(self->mFd, static_cast<const char*>(buf), size);
  if (!written.ok()) return 0;
  // A large file's pages go out while it is written, not all at its end.
  self->mNotWrittenBack += written.size;
  if (self->mNotWrittenBack >= kWriteBackEvery) {
    osx::FileSystem::current().startWriteBack(self->mFd);
    self->mNotWrittenBack = 0;
  }
  return written.size;
}

bool LzmaFileOut::open(const std::string& path) {
  osx::FsHandle handle = osx::FileSystem::current().open(
      path, osx::kFsWrite | osx::kFsCreate | osx::kFsTruncate | osx::kFsNoFollow, 0644);
  mFd = handle.ok() ? handle.fd : -1;
  mNotWrittenBack = 0;
  return mFd >= 0;
}

bool LzmaFileOut::close() {
  if (mFd < 0) return true;
  osx::FileSystem::current().startWriteBack(mFd);  // a head start for the sync before the swap
  bool ok = osx::FileSystem::current().close(mFd).ok();
  mFd = -1;
  return ok;
}
