#include "install/Swap.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "files/LogFile.h"
#include "install/FileTree.h"
#include "install/FolderSwap.h"
#include "install/InstallPaths.h"
#include "install/Staging.h"
#include "install/TreeSync.h"
#include "osx/FileSystem.h"
#include "osx/FileSystemKillPoint.h"

namespace {

osx::FileSystem& fs() { return osx::FileSystem::current(); }

bool present(const std::string& path) { return !path.empty() && fs().linkStatus(path).ok(); }

// What is at one of an item's paths, by the identities the journal recorded.
enum class Held { Nothing, New, Old, Other };

// firstFormat: the journal recorded no old identity; any object but the new
// one counts as the old one (the paths are the staging names beside the
// item, which only the installation uses).
Held heldAt(const std::string& path, const SwapItem& item, bool firstFormat = false) {
  if (path.empty()) return Held::Nothing;
  osx::FsInfo info = fs().linkStatus(path);
  if (info.error == ENOENT) return Held::Nothing;
  if (!info.ok()) return Held::Other;
  bool sameDevice = item.device == 0 || info.device == item.device;
  if (item.newId != 0 && info.id == item.newId && sameDevice) return Held::New;
  if (firstFormat || (item.oldId != 0 && info.id == item.oldId && sameDevice)) return Held::Old;
  return Held::Other;
}

// True when path holds the new item of item.
bool holdsNew(const std::string& path, const SwapItem& item) {
  return heldAt(path, item) == Held::New;
}

bool cannotExchange(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// A journal that comes back after a power loss finds its swap complete.
void removeJournal(const std::string& path) { fs().unlink(path); }

// Removes the replaced old items (left at the staged name by an exchange,
// or at the aside name), and nothing that is not one; a failure leaves a
// leftover for the next start, never a broken installation, so it is only
// logged.
void removeOld(const std::vector<SwapItem>& items, LogFile& log, bool firstFormat = false) {
  for (const SwapItem& item : items) {
    for (const std::string& path : {item.stagedPath, item.asidePath}) {
      if (heldAt(path, item, firstFormat) != Held::Old) continue;
      if (int error = filetree::remove(path)) {
        log << "Could not remove the replaced item " << path << ": " << filetree::errorText(error)
            << std::endl;
      }
    }
  }
}

// Writes the staged items to their disk before any is put in place, so that
// a power loss after the swap cannot leave an item that was swapped in but
// never written (empty or partial files). An error (with the staged path)
// when some of it could not be written.
InstallResult writeStaged(const std::vector<SwapItem>& items) {
  for (const SwapItem& item : items) {
    if (item.stagedPath.empty()) continue;
    if (int error = treesync::syncTree(item.stagedPath)) {
      return InstallResult::failed(InstallResult::Phase::Swap,
                                   "not written to disk (" + filetree::errorText(error) + ")",
                                   item.stagedPath);
    }
  }
  return InstallResult::done();
}

// Makes the swap's renames durable before the replaced items are removed:
// a sync of each final place's folder and of each staging folder. A
// failure is only logged: every item is in place already, and putting
// them back would be no more durable.
void syncPlaces(const std::vector<SwapItem>& items, LogFile& log) {
  std::vector<std::string> folders;
  for (const SwapItem& item : items) {
    for (const std::string& path : {item.finalPath, item.stagedPath, item.asidePath}) {
      if (path.empty()) continue;
      std::string folder = installpaths::parentOf(path);
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
        folders.push_back(folder);
      }
    }
  }
  for (const std::string& folder : folders) {
    osx::FsStatus synced = fs().syncDirectory(folder);
    if (!synced.ok() && synced.error != ENOENT) {
      log << "Could not write the installation's folder " << folder
          << " to disk: " << filetree::errorText(synced.error) << std::endl;
    }
  }
}

// What place() answers, having moved nothing, for a folder that the file
// system cannot exchange: it is to be replaced file by file (byFiles).
constexpr int kByFiles = -1;

// Puts the staged new item at the final place: an atomic exchange with the
// installed one where the file system offers it; otherwise kByFiles for a
// folder, and for anything else the installed one renamed aside and the new
// one renamed in. kill marks each step.
int place(const SwapItem& item, const std::string& kill) {
  if (present(item.finalPath)) {
    int error = fs().exchange(item.stagedPath, item.finalPath).error;
    if (!cannotExchange(error)) {
      if (error == 0) osx::fileSystemKillPoint(kill.c_str());
      return error;
    }
    if (install::FolderSwap::applies(item)) return kByFiles;
    if (present(item.asidePath)) return EEXIST;
    if (int aside = fs().rename(item.finalPath, item.asidePath).error) return aside;
    osx::fileSystemKillPoint(kill.c_str());
  }
  int error = fs().rename(item.stagedPath, item.finalPath).error;
  if (error == 0) osx::fileSystemKillPoint(kill.c_str());
  return error;
}

// Marks item as replaced file by file, with its first names, and records
// that durably before its first step (unless it is marked already); on a
// failure nothing is marked.
int markByFiles(SwapItem& item, const SwapJournal& journal, const std::string& journalPath) {
  if (item.byFiles) return 0;
  item.byFiles = true;
  item.pruned = false;
  item.first = install::FolderSwap::firstNames(item.stagedPath);
  int error = journal.write(journalPath);
  if (error != 0) {
    item.byFiles = false;
    item.first.clear();
  }
  return error;
}

// The item's file-by-file replacement, recording its progress in the
// journal at journalPath.
install::FolderSwap folderSwap(SwapItem& item, const SwapJournal& journal,
                               const std::string& journalPath, const std::string& kill,
                               LogFile& log) {
  return install::FolderSwap(
      item, [&journal, journalPath] { return journal.write(journalPath); }, kill, log);
}

// Brings one item to its new state, whatever step it was stopped at; an
// item replaced file by file goes on so (and a folder the file system
// cannot exchange starts so), recorded in journal at journalPath.
int finishItem(SwapItem& item, SwapJournal& journal, const std::string& journalPath, LogFile& log) {
  if (item.stagedPath.empty()) {
    bool setAside = present(item.asidePath);
    return present(item.finalPath) && !setAside ? fs().rename(item.finalPath, item.asidePath).error
                                                : 0;
  }
  if (item.byFiles) return folderSwap(item, journal, journalPath, "", log).finish();
  if (holdsNew(item.finalPath, item)) return 0;
  if (holdsNew(item.stagedPath, item)) {
    int error = place(item, "");
    if (error != kByFiles) return error;
    if (int marked = markByFiles(item, journal, journalPath)) return marked;
    return folderSwap(item, journal, journalPath, "", log).finish();
  }
  // The new item is nowhere (removed by hand?): the old one stays or returns.
  if (!present(item.finalPath) && present(item.asidePath)) {
    return fs().rename(item.asidePath, item.finalPath).error;
  }
  return 0;
}

}  // namespace

Swap::Swap(std::string journalPath, std::string label, LogFile& log)
    : mJournalPath(std::move(journalPath)), mLabel(std::move(label)), mLog(log) {}

bool Swap::pending(const std::string& journalPath) { return present(journalPath); }

InstallResult Swap::run(const std::vector<SwapItem>& staged) {
  SwapJournal journal;
  journal.items = staged;
  for (SwapItem& item : journal.items) {
    osx::FsInfo installed = fs().linkStatus(item.finalPath);
    item.oldId = installed.ok() ? installed.id : 0;
    item.device = installed.ok() ? installed.device : 0;
    if (item.stagedPath.empty()) continue;
    osx::FsInfo info = fs().linkStatus(item.stagedPath);
    if (!info.ok()) {
      return InstallResult::failed(InstallResult::Phase::Swap,
                                   "nothing staged (" + filetree::errorText(info.error) + ")",
                                   item.stagedPath);
    }
    item.newId = info.id;
    item.device = info.device;
  }
  const std::vector<SwapItem>& items = journal.items;
  InstallResult written = writeStaged(items);
  if (!written.ok()) return written;
  if (items.size() == 1 && !items[0].stagedPath.empty()) {
    // One step that is atomic by itself (a rename onto a free place, or an
    // exchange) needs no journal: a kill leaves the old or the new item.
    const SwapItem& item = items[0];
    osx::fileSystemKillPoint((mLabel + "-swap-begun").c_str());
    bool free = !present(item.finalPath);
    int error = free ? fs().rename(item.stagedPath, item.finalPath).error
                     : fs().exchange(item.stagedPath, item.finalPath).error;
    if (error == 0) {
      osx::fileSystemKillPoint((mLabel + "-swap-rename").c_str());
      syncPlaces(items, mLog);
      removeOld(items, mLog);
      osx::fileSystemKillPoint((mLabel + "-swap-cleaned").c_str());
      return InstallResult::done();
    }
    if (free || !cannotExchange(error)) {
      return InstallResult::failed(InstallResult::Phase::Swap,
                                   "not swapped in (" + filetree::errorText(error) + ")",
                                   item.finalPath);
    }
  }
  if (int error = journal.write(mJournalPath)) {
    removeJournal(mJournalPath);
    return InstallResult::failed(InstallResult::Phase::Swap,
                                 "journal not written (" + filetree::errorText(error) + ")",
                                 mJournalPath);
  }
  osx::fileSystemKillPoint((mLabel + "-swap-begun").c_str());
  // Set once an item replaced file by file has replaced installed files:
  // they cannot come back, so a failure after it makes the swap go forward.
  bool committed = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    SwapItem& item = journal.items[i];
    int error = 0;
    std::string failedAt = item.finalPath;
    if (item.stagedPath.empty()) {
      if (present(item.finalPath)) error = fs().rename(item.finalPath, item.asidePath).error;
    } else {
      error = place(item, mLabel + "-swap-rename");
      if (error == kByFiles) error = placeByFiles(journal, item, committed, failedAt);
    }
    if (error != 0 && committed) return goForward(journal, error, failedAt);
    if (error != 0) {
      bool restored = putBack(items, i);
      if (restored) removeJournal(mJournalPath);
      return InstallResult::failed(InstallResult::Phase::Swap,
                                   "not swapped in (" + filetree::errorText(error) + ")" +
                                       (restored ? "" : ", left for the next start"),
                                   failedAt);
    }
    ++journal.step;
    journal.write(mJournalPath, false);  // informative; the file identities tell the state
  }
  return complete(items);
}

// The end of a swap whose items are all in place.
InstallResult Swap::complete(const std::vector<SwapItem>& items) {
  syncPlaces(items, mLog);
  removeOld(items, mLog);
  osx::fileSystemKillPoint((mLabel + "-swap-cleaned").c_str());
  removeJournal(mJournalPath);
  return InstallResult::done();
}

// Replaces item file by file (install/FolderSwap), recorded in journal
// first. committed becomes true once installed files were replaced (the item
// cannot be put back); a failure before that is undone here. failedAt
// receives the path of a call that failed.
int Swap::placeByFiles(SwapJournal& journal, SwapItem& item, bool& committed,
                       std::string& failedAt) {
  if (int error = markByFiles(item, journal, mJournalPath)) {
    failedAt = mJournalPath;
    return error;
  }
  install::FolderSwap files =
      folderSwap(item, journal, mJournalPath, mLabel + "-swap-rename", mLog);
  int error = files.finish();
  if (error == 0 || files.irreversible() || !files.putBack()) committed = true;
  if (error != 0) failedAt = files.failedPath();
  return error;
}

// After a failure once installed files were replaced: the items are
// finished from the journal (as the next start would) at once; when that
// fails too, the journal stays for the next start.
InstallResult Swap::goForward(SwapJournal& journal, int error, const std::string& failedAt) {
  mLog << "A step of the installation failed (" << filetree::errorText(error) << ": " << failedAt
       << ") after installed files were replaced; finishing it" << std::endl;
  for (SwapItem& item : journal.items) {
    if (int again = finishItem(item, journal, mJournalPath, mLog)) {
      return InstallResult::failed(
          InstallResult::Phase::Swap,
          "not swapped in (" + filetree::errorText(again) + "), left for the next start",
          item.finalPath);
    }
  }
  return complete(journal.items);
}

// Undoes items[0..upTo]: a new item that reached its final place goes back
// to its staged name and the old item returns.
bool Swap::putBack(const std::vector<SwapItem>& items, std::size_t upTo) {
  bool ok = true;
  for (std::size_t n = upTo + 1; n-- > 0;) {
    const SwapItem& item = items[n];
    if (item.stagedPath.empty() || !holdsNew(item.finalPath, item)) {
      if (!present(item.finalPath) && present(item.asidePath)) {
        ok = fs().rename(item.asidePath, item.finalPath).ok() && ok;
      }
      continue;
    }
    if (present(item.stagedPath)) {
      ok = fs().exchange(item.stagedPath, item.finalPath).ok() && ok;
      continue;
    }
    ok = fs().rename(item.finalPath, item.stagedPath).ok() && ok;
    if (present(item.asidePath)) ok = fs().rename(item.asidePath, item.finalPath).ok() && ok;
  }
  return ok;
}

namespace {

// Why the journal's items must not be acted on, or an empty text: every
// path strictly inside the roots, reached without links; the staged and
// aside paths the staging names beside the final one (install/Staging);
// no item only removed that holds a root; no final place twice; and at
// each path nothing, the new item or the old one, by the identities the
// journal recorded.
std::string refusal(const SwapJournal& journal, const InstallRoots& roots) {
  std::vector<std::string> finals;
  for (const SwapItem& item : journal.items) {
    for (const std::string& path : {item.finalPath, item.stagedPath, item.asidePath}) {
      if (path.empty()) continue;
      std::string why = roots.refusal(path);
      if (!why.empty()) return why + ": " + path;
    }
    SwapItem named = Staging(item.finalPath).swapItem();
    if ((!item.stagedPath.empty() && item.stagedPath != named.stagedPath) ||
        item.asidePath != named.asidePath) {
      return "not the staging names beside " + item.finalPath;
    }
    for (const std::string& root : roots.roots()) {
      if (item.stagedPath.empty() && root.rfind(item.finalPath + "/", 0) == 0) {
        return "the removal of a folder that holds " + root;
      }
    }
    for (const std::string& seen : finals) {
      if (seen == item.finalPath) return "the same item twice: " + item.finalPath;
    }
    finals.push_back(item.finalPath);
    int newOnes = 0;
    for (const std::string& path : {item.finalPath, item.stagedPath, item.asidePath}) {
      Held held = heldAt(path, item, journal.version == 1);
      if (held == Held::Other) return "not the item the journal recorded: " + path;
      if (held == Held::New) ++newOnes;
    }
    if (newOnes > 1) return "the new item at two places: " + item.finalPath;
  }
  return "";
}

// Moves the journal aside (replacing an older one), or removes it when it
// cannot be moved; answers what became of it, for the log.
std::string setAside(const std::string& journalPath) {
  std::string rejected = journalPath + ".rejected";
  if (fs().rename(journalPath, rejected).ok()) return "kept as " + installpaths::nameOf(rejected);
  removeJournal(journalPath);
  return "removed";
}

}  // namespace

bool Swap::recover(const std::string& journalPath, const InstallRoots& roots, LogFile& log,
                   std::vector<std::string>* finished) {
  fs().unlink(journalPath + ".new");
  if (!present(journalPath)) return true;
  SwapJournal journal;
  std::string why = journal.read(journalPath);
  if (why.empty()) why = refusal(journal, roots);
  if (!why.empty()) {
    // Written whole by every swap: this is no journal of ours, or it does
    // not describe this installation. Nothing it names is touched.
    std::string outcome = setAside(journalPath);
    log << "Refusing the install journal (" << why << "); nothing was changed, the journal is "
        << outcome << std::endl;
    return false;
  }
  log << "Finishing an interrupted installation (" << journal.step << " steps were done)"
      << std::endl;
  for (SwapItem& item : journal.items) {
    if (int error = finishItem(item, journal, journalPath, log)) {
      log << "Could not finish the installation of " << item.finalPath << ": "
          << filetree::errorText(error) << std::endl;
      return false;
    }
  }
  syncPlaces(journal.items, log);
  removeOld(journal.items, log, journal.version == 1);
  removeJournal(journalPath);
  if (finished) {
    for (const SwapItem& item : journal.items) finished->push_back(item.finalPath);
  }
  return true;
}
