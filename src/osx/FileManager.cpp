/*
 * Turns each file question or change into calls on the current FileSystem and reduces their errno
 * results to booleans. The file system is looked up anew for each call, so an installed
 * replacement takes effect at once and nothing is cached here. Questions about a path follow links
 * through stat, whereas removing and moving look at the entry itself through linkStatus, so a
 * dangling link still counts as an item there.
 */
#include "osx/FileManager.h"

#include <cerrno>

#include "osx/FileSystem.h"

namespace osx {
namespace {

FileSystem& fs() { return FileSystem::current(); }

bool isDirectoryAt(const std::string& path) { return fs().stat(path).type == FsInfo::Directory; }

// Removes path without following any link: a link is unlinked, a
// directory emptied depth-first and then removed.
bool removeTree(const std::string& path) {
  FsInfo info = fs().linkStatus(path);
  // Something already gone counts as removed; the ENOENT tests further down cover an entry that
  // vanishes between two calls.
  if (!info.ok()) return info.error == ENOENT;
  if (info.type != FsInfo::Directory) {
    FsStatus unlinked = fs().unlink(path);
    return unlinked.ok() || unlinked.error == ENOENT;
  }
  FsListing listing = fs().list(path);
  if (!listing.ok()) return false;
  bool ok = true;
  // The recursive call stands left of && so that the remaining entries are still removed after one
  // has failed.
  for (const auto& name : listing.names) ok = removeTree(path + "/" + name) && ok;
  if (!ok) return false;
  FsStatus removed = fs().removeDirectory(path);
  return removed.ok() || removed.error == ENOENT;
}

}  // namespace

FileManager& FileManager::defaultManager() {
  static FileManager manager;
  return manager;
}

bool FileManager::fileExistsAtPath(const std::string& path) const {
  return !path.empty() && fs().stat(path).ok();
}

bool FileManager::fileExistsAtPath(const std::string& path, bool& isDirectory) const {
  if (path.empty()) return false;
  FsInfo info = fs().stat(path);
  if (!info.ok()) return false;
  isDirectory = info.type == FsInfo::Directory;
  return true;
}

bool FileManager::attributesOfItemAtPath(const std::string& path,
                                         FileAttributes& attributes) const {
  if (path.empty()) return false;
  FsInfo info = fs().stat(path);
  if (!info.ok()) return false;
  attributes.device = info.device;
  attributes.fileNumber = info.id;
  attributes.size = static_cast<uint64_t>(info.size);
  attributes.modificationNs = info.modificationNs;
  attributes.statusChangeNs = info.statusChangeNs;
  attributes.isRegularFile = info.type == FsInfo::Regular;
  return true;
}

bool FileManager::createDirectoryAtPath(const std::string& path,
                                        bool withIntermediateDirectories) const {
  if (path.empty()) return false;
  if (!withIntermediateDirectories) return fs().makeDirectory(path, 0777).ok();
  std::size_t pos = 0;
  while (true) {
    // Searching from pos + 1 skips a leading slash: "/a/b" yields the prefixes "/a" and "/a/b". In
    // "a//b" the prefix "a/" ends with a slash and is passed over.
    pos = path.find('/', pos + 1);
    std::string prefix = path.substr(0, pos);
    if (!prefix.empty() && prefix.back() != '/') {
      FsStatus made = fs().makeDirectory(prefix, 0777);
      // Other errors are forgiven when the directory is there, since a read-only file system, for
      // one, may answer EROFS for an existing one.
      if (!made.ok() && made.error != EEXIST && !isDirectoryAt(prefix)) return false;
    }
    if (pos == std::string::npos) break;
  }
  // EEXIST was accepted above without asking what exists, so a plain file at path is turned down
  // here.
  return isDirectoryAt(path);
}

bool FileManager::removeItemAtPath(const std::string& path) const {
  // Here a missing item is a failure, whereas removeTree would report success for it.
  if (path.empty() || !fs().linkStatus(path).ok()) return false;
  return removeTree(path);
}

bool FileManager::moveItemAtPath(const std::string& from, const std::string& to) const {
  // The target is looked up first because rename would replace an existing one.
  if (from.empty() || to.empty() || fs().linkStatus(to).ok()) return false;
  return fs().rename(from, to).ok();
}

bool FileManager::replaceItemAtPath(const std::string& to, const std::string& from) const {
  return !from.empty() && !to.empty() && fs().rename(from, to).ok();
}

bool FileManager::isWritableFileAtPath(const std::string& path) const {
  // 2 is the write bit, W_OK.
  return !path.empty() && fs().access(path, 2).ok();
}

std::vector<std::string> FileManager::contentsOfDirectoryAtPath(const std::string& path,
                                                                bool& ok) const {
  FsListing listing = fs().list(path);
  ok = listing.ok();
  return listing.names;
}

bool FileManager::setPosixPermissions(const std::string& path, unsigned mode) const {
  return fs().setPermissions(path, mode).ok();
}

bool FileManager::changeCurrentDirectoryPath(const std::string& path) const {
  return fs().changeDirectory(path).ok();
}

std::string FileManager::currentDirectoryPath() const {
  FsLink cwd = fs().currentDirectory();
  // An empty string tells the caller that the directory could not be determined.
  return cwd.ok() ? cwd.target : std::string();
}

}  // namespace osx
