/*
 * Places unpacked files and folders below one root without passing through links. For each file,
 * open checks the parents and creates either the target or a numbered staging file, and commit or
 * abandon then ends that entry. The three share mOpenPath and mOpenStaged, so one entry has to be
 * finished before the next is opened.
 */
#include "files/ZipDestination.h"

#include "files/File.h"
#include "files/ZipDirectory.h"
#include "files/ZipNames.h"
#include "files/ZipOutputFile.h"
#include "osx/FileManager.h"
#include "osx/FileSystem.h"

namespace {

using Phase = UnpackResult::Phase;

const char* const kStagingBase = ZipDestination::kStagingPrefix;

UnpackResult cannotOpen(const std::string& target) {
  return UnpackResult::failure(Phase::Write, "Could not open destination file", target);
}

enum class Kind { Missing, Directory, Link, Other };

Kind kindOf(const std::string& path) {
  osx::FsInfo info = osx::FileSystem::current().linkStatus(path);
  // Tested before ok() so that an absent path is told apart from a failed query, which becomes
  // Other and so never passes for a free name or a directory.
  if (info.type == osx::FsInfo::Missing) return Kind::Missing;
  if (!info.ok()) return Kind::Other;
  if (info.type == osx::FsInfo::Link) return Kind::Link;
  return info.type == osx::FsInfo::Directory ? Kind::Directory : Kind::Other;
}

}  // namespace

ZipDestination::ZipDestination(std::string root, const std::vector<ZipEntry>& entries)
    : mRoot(std::move(root)) {
  std::set<std::string> taken;
  // Only the first component matters, as the staging folder lies directly below the root.
  for (const ZipEntry& e : entries) taken.insert(firstZipNameComponent(e.name));
  // A name no entry uses (the archive has fewer entries than candidates)
  // and nothing in the destination holds.
  mStagingName = kStagingBase;
  // If an entry uses the plain prefix and the disk already holds the one ending in -1, the loop
  // settles on -2.
  for (std::size_t i = 1;
       i <= entries.size() + 1000 &&
       (taken.count(mStagingName) != 0 || kindOf(mRoot + "/" + mStagingName) != Kind::Missing);
       ++i)
    mStagingName = std::string(kStagingBase) + "-" + std::to_string(i);
}

ZipDestination::~ZipDestination() {
  if (!mStaging.empty()) osx::FileManager::defaultManager().removeItemAtPath(mStaging);
}

bool ZipDestination::ensureStaging() {
  if (!mStaging.empty()) return true;
  std::string path = mRoot + "/" + mStagingName;
  if (!osx::FileManager::defaultManager().createDirectoryAtPath(path, false)) return false;
  // Set only after the folder was made, so the destructor removes nothing when no file needed
  // staging.
  mStaging = path;
  return true;
}

UnpackResult ZipDestination::makeDirectory(const std::string& rel) {
  return walkDirectories(rel, true);
}

UnpackResult ZipDestination::checkParents(const std::string& rel) {
  return walkDirectories(rel, false);
}

// For a/b/c.txt without create, this checks a and a/b and stops at c.txt; with create, all three
// parts are treated as directories.
UnpackResult ZipDestination::walkDirectories(const std::string& rel, bool create) {
  std::string path = mRoot;
  for (std::size_t start = 0; start < rel.size();) {
    std::size_t end = rel.find('/', start);
    if (end == std::string::npos) {
      if (!create) break;  // the last part is the file itself
      end = rel.size();
    }
    std::string part = rel.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    path += "/" + part;
    if (mCheckedDirectories.count(path) != 0) continue;
    Kind kind = kindOf(path);
    if (create && kind == Kind::Missing &&
        osx::FileManager::defaultManager().createDirectoryAtPath(path, false))
      kind = Kind::Directory;
    if (kind == Kind::Link)
      return UnpackResult::failure(Phase::Write, "Refusing to write through a symbolic link", path);
    if (kind != Kind::Directory) {
      return create ? UnpackResult::failure(Phase::Write, "Could not create directory", path)
                    : cannotOpen(targetOf(rel));
    }
    // Remembered only once known to be a real directory, so later entries in the same folder skip
    // the file system query.
    mCheckedDirectories.insert(path);
  }
  return UnpackResult{};
}

UnpackResult ZipDestination::open(const std::string& rel, ZipOutputFile& out) {
  // Comes before any create, because exclusive creation protects only the last part of the path,
  // not a link among its parents.
  UnpackResult parents = checkParents(rel);
  if (!parents.ok()) return parents;
  const std::string target = targetOf(rel);
  mOpenStaged = false;
  mOpenPath = target;
  if (out.create(target)) return UnpackResult{};
  // Only an existing target that is not a directory goes on to staging; a link there counts as
  // such and is replaced, not followed.
  if (!out.alreadyExisted() || kindOf(target) == Kind::Directory) return cannotOpen(target);
  if (!ensureStaging()) return cannotOpen(target);
  mOpenStaged = true;
  mOpenPath = mStaging + "/" + std::to_string(mStagedCount++);
  if (out.create(mOpenPath)) return UnpackResult{};
  return cannotOpen(target);
}

UnpackResult ZipDestination::commit(const std::string& rel, unsigned mode) {
  osx::FileManager& files = osx::FileManager::defaultManager();
  const std::string target = targetOf(rel);
  // The mode is set before the rename, so a replaced program appears with its execute bits already
  // on. 0644 has none and is left alone; 0777 is cut to 0755.
  if ((mode & 0111) != 0 && !files.setPosixPermissions(mOpenPath, mode & 0755)) {
    abandon();
    return UnpackResult::failure(Phase::Write, "Could not set the mode of", target);
  }
  if (mOpenStaged && !files.replaceItemAtPath(target, mOpenPath)) {
    abandon();
    return UnpackResult::failure(Phase::Write, "Could not write destination file", target);
  }
  mOpenPath.clear();
  return UnpackResult{};
}

void ZipDestination::abandon() {
  if (!mOpenPath.empty()) osx::FileManager::defaultManager().removeItemAtPath(mOpenPath);
  // With the path cleared, a second call does nothing.
  mOpenPath.clear();
}
