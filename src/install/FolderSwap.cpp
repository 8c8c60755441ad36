#include "install/FolderSwap.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "files/LogFile.h"
#include "files/RecordText.h"
#include "install/FileTree.h"
#include "install/InstallPaths.h"
#include "osx/FileSystem.h"
#include "osx/FileSystemKillPoint.h"

namespace install {
namespace {

osx::FileSystem& fs() { return osx::FileSystem::current(); }

std::string join(const std::string& rel, const std::string& name) {
  return rel.empty() ? name : rel + "/" + name;
}

bool isFolder(const osx::FsInfo& info) { return info.ok() && info.type == osx::FsInfo::Directory; }

// The names in a folder in name order, so that every pass goes the same way.
osx::FsListing sortedList(const std::string& path) {
  osx::FsListing listing = fs().list(path);
  std::sort(listing.names.begin(), listing.names.end());
  return listing;
}

std::size_t depthOf(const std::string& rel) {
  return static_cast<std::size_t>(std::count(rel.begin(), rel.end(), '/'));
}

// Collects, below root (rel its place), the programs of bundles and the
// bundles' descriptions, at most four levels deep; links are not entered.
void collectFirst(const std::string& root, const std::string& rel, const std::string& folderName,
                  std::vector<std::string>& programs, std::vector<std::string>& descriptions) {
  if (!rel.empty() && depthOf(rel) >= 3) return;
  for (const std::string& name : sortedList(rel.empty() ? root : root + "/" + rel).names) {
    std::string child = join(rel, name);
    if (!recordtext::relativeName(child)) continue;
    osx::FsInfo info = fs().linkStatus(root + "/" + child);
    if (!info.ok()) continue;
    if (info.type == osx::FsInfo::Directory) {
      collectFirst(root, child, name, programs, descriptions);
    } else if (folderName == "MacOS") {
      programs.push_back(child);
    } else if (name == "Info.plist") {
      descriptions.push_back(child);
    }
  }
}

// Every real folder of the tree at path (path first), links not entered.
void collectFolders(const std::string& path, std::vector<std::string>& folders) {
  folders.push_back(path);
  for (const std::string& name : sortedList(path).names) {
    std::string child = path + "/" + name;
    if (isFolder(fs().linkStatus(child))) collectFolders(child, folders);
  }
}

}  // namespace

FolderSwap::FolderSwap(SwapItem& item, std::function<int()> record, std::string killStep,
                       LogFile& log)
    : mItem(item), mRecord(std::move(record)), mKillStep(std::move(killStep)), mLog(log) {}

bool FolderSwap::applies(const SwapItem& item) {
  return !item.stagedPath.empty() && isFolder(fs().linkStatus(item.finalPath)) &&
         isFolder(fs().linkStatus(item.stagedPath));
}

std::vector<std::string> FolderSwap::firstNames(const std::string& stagedRoot) {
  std::vector<std::string> programs;
  std::vector<std::string> descriptions;
  collectFirst(stagedRoot, "", "", programs, descriptions);
  auto shallowFirst = [](const std::string& a, const std::string& b) {
    std::size_t da = depthOf(a);
    std::size_t db = depthOf(b);
    return da != db ? da < db : a < b;
  };
  std::stable_sort(programs.begin(), programs.end(), shallowFirst);
  std::stable_sort(descriptions.begin(), descriptions.end(), shallowFirst);
  programs.insert(programs.end(), descriptions.begin(), descriptions.end());
  if (programs.size() > SwapJournal::kMaxFirst) programs.resize(SwapJournal::kMaxFirst);
  return programs;
}

std::string FolderSwap::finalOf(const std::string& rel) const {
  return rel.empty() ? mItem.finalPath : mItem.finalPath + "/" + rel;
}

std::string FolderSwap::stagedOf(const std::string& rel) const {
  return rel.empty() ? mItem.stagedPath : mItem.stagedPath + "/" + rel;
}

int FolderSwap::fail(int error, const std::string& path) {
  mFailedPath = path;
  return error;
}

int FolderSwap::finish() {
  osx::FsInfo staged = fs().linkStatus(mItem.stagedPath);
  // The staged root goes last, once everything in it is in place.
  if (staged.error == ENOENT) return 0;
  if (!staged.ok()) return fail(staged.error, mItem.stagedPath);
  osx::FsInfo installed = fs().linkStatus(mItem.finalPath);
  if (installed.error == ENOENT) {
    // Nothing is installed there (any more): the new tree goes onto the free
    // place whole, in one rename.
    int error = fs().rename(mItem.stagedPath, mItem.finalPath).error;
    return error ? fail(error, mItem.finalPath) : 0;
  }
  if (!isFolder(installed) || !isFolder(staged)) {
    return fail(installed.ok() ? ENOTDIR : installed.error, mItem.finalPath);
  }
  if (!mItem.pruned) {
    for (const std::string& rel : mItem.first) {
      if (int error = placeFirst(rel)) return error;
    }
    if (int error = prune("")) return error;
    syncFolders(mRemoved);
    mItem.pruned = true;
    if (int error = mRecord()) {
      mItem.pruned = false;
      return fail(error, "the install journal");
    }
  }
  if (int error = ensureFolder("")) return error;
  if (int error = moveTree("")) return error;
  // The renames reach the disk before the staged root (only folders by now)
  // goes, as with the other items' places.
  std::vector<std::string> folders{installpaths::parentOf(mItem.finalPath)};
  collectFolders(mItem.finalPath, folders);
  folders.push_back(installpaths::parentOf(mItem.stagedPath));
  syncFolders(folders);
  if (int error = filetree::remove(mItem.stagedPath)) return fail(error, mItem.stagedPath);
  return 0;
}

// One first name: its folders made as in the new tree, then the entry. A
// name the staged tree does not have as an entry below real folders (moved
// already, or not there) is left.
int FolderSwap::placeFirst(const std::string& rel) {
  std::string prefix;
  for (std::size_t slash = rel.find('/'); slash != std::string::npos;
       slash = rel.find('/', slash + 1)) {
    prefix = rel.substr(0, slash);
    if (!isFolder(fs().linkStatus(stagedOf(prefix)))) return 0;
    if (int error = ensureFolder(prefix)) return error;
  }
  return moveEntry(rel);
}

// The installed tree gets a real folder at rel with the staged one's
// permissions; an installed entry there that is no folder is removed first.
int FolderSwap::ensureFolder(const std::string& rel) {
  osx::FsInfo staged = fs().linkStatus(stagedOf(rel));
  if (!staged.ok()) return fail(staged.error, stagedOf(rel));
  std::string path = finalOf(rel);
  osx::FsInfo installed = fs().linkStatus(path);
  if (isFolder(installed)) {
    if (installed.mode == staged.mode) return 0;
    mIrreversible = true;
    int error = fs().setPermissions(path, staged.mode).error;
    return error ? fail(error, path) : 0;
  }
  if (installed.ok()) {
    mIrreversible = true;
    if (int error = filetree::remove(path)) return fail(error, path);
    mRemoved.push_back(installpaths::parentOf(path));
  } else if (installed.error != ENOENT) {
    return fail(installed.error, path);
  }
  if (int error = fs().makeDirectory(path, staged.mode).error) return fail(error, path);
  mMade.push_back(rel);
  // The new folder's permissions exactly, whatever the process's umask.
  int error = fs().setPermissions(path, staged.mode).error;
  return error ? fail(error, path) : 0;
}

// The staged entry at rel (anything but a folder) renamed over the
// installed one; an installed folder there is removed first.
int FolderSwap::moveEntry(const std::string& rel) {
  std::string from = stagedOf(rel);
  std::string to = finalOf(rel);
  osx::FsInfo staged = fs().linkStatus(from);
  if (staged.error == ENOENT) return 0;
  if (!staged.ok()) return fail(staged.error, from);
  if (staged.type == osx::FsInfo::Directory) return 0;
  osx::FsInfo installed = fs().linkStatus(to);
  if (!installed.ok() && installed.error != ENOENT) return fail(installed.error, to);
  if (isFolder(installed)) {
    mIrreversible = true;
    if (int error = filetree::remove(to)) return fail(error, to);
    mRemoved.push_back(installpaths::parentOf(to));
  }
  if (int error = fs().rename(from, to).error) return fail(error, to);
  if (installed.ok()) {
    mIrreversible = true;
  } else {
    mMoved.push_back(rel);
  }
  if (!mKillStep.empty()) osx::fileSystemKillPoint(mKillStep.c_str());
  return 0;
}

// Removes below rel every installed entry the new tree does not have.
int FolderSwap::prune(const std::string& rel) {
  osx::FsListing listing = sortedList(finalOf(rel));
  if (!listing.ok()) return fail(listing.error, finalOf(rel));
  for (const std::string& name : listing.names) {
    std::string child = join(rel, name);
    osx::FsInfo installed = fs().linkStatus(finalOf(child));
    if (installed.error == ENOENT) continue;
    if (!installed.ok()) return fail(installed.error, finalOf(child));
    osx::FsInfo staged = fs().linkStatus(stagedOf(child));
    if (staged.ok()) {
      if (isFolder(staged) && isFolder(installed)) {
        if (int error = prune(child)) return error;
      }
      continue;
    }
    if (staged.error != ENOENT) return fail(staged.error, stagedOf(child));
    if (std::find(mItem.first.begin(), mItem.first.end(), child) != mItem.first.end()) continue;
    mIrreversible = true;
    if (int error = filetree::remove(finalOf(child))) return fail(error, finalOf(child));
    mRemoved.push_back(finalOf(rel));
  }
  return 0;
}

// Every staged entry below rel put in place, folders before what they hold.
int FolderSwap::moveTree(const std::string& rel) {
  osx::FsListing listing = sortedList(stagedOf(rel));
  if (!listing.ok()) return fail(listing.error, stagedOf(rel));
  for (const std::string& name : listing.names) {
    std::string child = join(rel, name);
    osx::FsInfo staged = fs().linkStatus(stagedOf(child));
    if (staged.error == ENOENT) continue;
    if (!staged.ok()) return fail(staged.error, stagedOf(child));
    if (staged.type != osx::FsInfo::Directory) {
      if (int error = moveEntry(child)) return error;
      continue;
    }
    if (int error = ensureFolder(child)) return error;
    if (int error = moveTree(child)) return error;
  }
  return 0;
}

// Makes the renames and removals in folders durable. A failure is only
// logged: what is in place stays, and doing it again would be no more
// durable.
void FolderSwap::syncFolders(const std::vector<std::string>& folders) {
  std::vector<std::string> done;
  for (const std::string& folder : folders) {
    if (std::find(done.begin(), done.end(), folder) != done.end()) continue;
    done.push_back(folder);
    osx::FsStatus synced = fs().syncDirectory(folder);
    if (!synced.ok() && synced.error != ENOENT) {
      mLog << "Could not write the installation's folder " << folder
           << " to disk: " << filetree::errorText(synced.error) << std::endl;
    }
  }
}

bool FolderSwap::putBack() {
  if (mIrreversible) return false;
  bool ok = true;
  for (auto rel = mMoved.rbegin(); rel != mMoved.rend(); ++rel) {
    ok = fs().rename(finalOf(*rel), stagedOf(*rel)).ok() && ok;
  }
  for (auto rel = mMade.rbegin(); rel != mMade.rend(); ++rel) {
    ok = fs().removeDirectory(finalOf(*rel)).ok() && ok;
  }
  mMoved.clear();
  mMade.clear();
  return ok;
}

}  // namespace install
