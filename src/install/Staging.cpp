/*
 * Derives one item's staging paths once from its final path; prepare() must run before anything is
 * written there, and discard() gives the place up again.
 */
#include "install/Staging.h"

#include <cerrno>

#include "install/FileTree.h"
#include "install/InstallPaths.h"
#include "osx/FileSystem.h"

// The other paths build on mFinal and mWork, so the header must declare those two first.
Staging::Staging(const std::string& finalPath)
    : mFinal(filetree::absolute(finalPath)),
      mWork(installpaths::workDir(installpaths::parentOf(mFinal))),
      mStaged(mWork + "/" + installpaths::nameOf(mFinal) + ".new"),
      mAside(mWork + "/" + installpaths::nameOf(mFinal) + ".old") {}

InstallResult Staging::prepare() const {
  osx::FileSystem& fs = osx::FileSystem::current();
  osx::FsInfo work = fs.linkStatus(mWork);
  // A plain file or a link here would make makeDirectory() answer EEXIST, which counts as success
  // below.
  if (work.ok() && work.type != osx::FsInfo::Directory) filetree::remove(mWork);
  for (const std::string& path : {mStaged, mAside}) {
    if (int error = filetree::remove(path)) {
      return InstallResult::failed(InstallResult::Phase::Stage,
                                   "leftover not removed (" + filetree::errorText(error) + ")",
                                   path);
    }
  }
  osx::FsStatus made = fs.makeDirectory(mWork, 0755);
  // EEXIST is fine, since items with the same parent share this folder.
  if (!made.ok() && made.error != EEXIST) {
    return InstallResult::failed(
        InstallResult::Phase::Stage,
        "staging folder not made (" + filetree::errorText(made.error) + ")", mWork);
  }
  return InstallResult::done();
}

void Staging::discard() const {
  filetree::remove(mStaged);
  filetree::remove(mAside);
  osx::FileSystem::current().removeDirectory(mWork);  // fails while others use it
}
