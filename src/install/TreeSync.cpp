#include "install/TreeSync.h"

#include <cerrno>

#include "osx/FileSystem.h"

namespace treesync {
namespace {

osx::FileSystem& fs() { return osx::FileSystem::current(); }

int syncFile(const std::string& path) {
  osx::FsHandle handle = fs().open(path, osx::kFsRead | osx::kFsNoFollow, 0);
  if (!handle.ok()) return handle.error ? handle.error : EIO;
  int error = fs().sync(handle.fd).error;
  int closed = fs().close(handle.fd).error;
  return error ? error : closed;
}

}  // namespace

int syncTree(const std::string& path) {
  osx::FsInfo info = fs().linkStatus(path);
  if (!info.ok()) return info.error;
  if (info.type == osx::FsInfo::Regular) return syncFile(path);
  if (info.type != osx::FsInfo::Directory) return 0;
  osx::FsListing listing = fs().list(path);
  if (!listing.ok()) return listing.error;
  for (const std::string& name : listing.names) {
    if (int error = syncTree(path + "/" + name)) return error;
  }
  return fs().syncDirectory(path).error;
}

}  // namespace treesync
