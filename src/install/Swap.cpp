#include "install/Swap.h"

#include <cerrno>
#include <utility>

#include "files/LogFile.h"
#include "install/FileTree.h"
#include "osx/FileSystem.h"
#include "osx/FileSystemKillPoint.h"

namespace {

osx::FileSystem& fs() { return osx::FileSystem::current(); }

bool present(const std::string& path) { return !path.empty() && fs().linkStatus(path).ok(); }

void removeJournal(const std::string& path) {
  fs().unlink(path);
  std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) fs().syncDirectory(path.substr(0, slash));
}

// Removes the set-aside old items; a failure leaves a leftover, never a
// broken installation, so it is only logged.
void removeAside(const std::vector<SwapItem>& items, LogFile& log) {
  for (const SwapItem& item : items) {
    if (int error = filetree::remove(item.asidePath)) {
      log << "Could not remove the replaced item " << item.asidePath << ": "
          << filetree::errorText(error) << std::endl;
    }
  }
}

// Brings one item to its new state, whatever step it was stopped at.
int finishItem(const SwapItem& item) {
  bool hasFinal = present(item.finalPath);
  bool hasAside = present(item.asidePath);
  if (item.stagedPath.empty()) {
    return hasFinal && !hasAside ? fs().rename(item.finalPath, item.asidePath).error : 0;
  }
  if (!present(item.stagedPath)) {
    // Already renamed in; unless the new item vanished, then the old one returns.
    return !hasFinal && hasAside ? fs().rename(item.asidePath, item.finalPath).error : 0;
  }
  if (hasFinal && hasAside) return EEXIST;
  if (hasFinal) {
    if (int error = fs().rename(item.finalPath, item.asidePath).error) return error;
  }
  return fs().rename(item.stagedPath, item.finalPath).error;
}

}  // namespace

Swap::Swap(std::string journalPath, std::string label, LogFile& log)
    : mJournalPath(std::move(journalPath)), mLabel(std::move(label)), mLog(log) {}

bool Swap::pending(const std::string& journalPath) { return present(journalPath); }

InstallResult Swap::run(const std::vector<SwapItem>& items) {
  SwapJournal journal;
  journal.items = items;
  if (int error = journal.write(mJournalPath)) {
    removeJournal(mJournalPath);
    return InstallResult::failed(InstallResult::Phase::Swap,
                                 "journal not written (" + filetree::errorText(error) + ")",
                                 mJournalPath);
  }
  osx::fileSystemKillPoint((mLabel + "-swap-begun").c_str());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const SwapItem& item = items[i];
    std::pair<std::string, std::string> renames[] = {{item.finalPath, item.asidePath},
                                                     {item.stagedPath, item.finalPath}};
    for (const auto& [from, to] : renames) {
      bool settingAside = to == item.asidePath;
      if (from.empty() || (settingAside && !present(from))) continue;
      int error = fs().rename(from, to).error;
      if (error != 0) {
        bool restored = putBack(items, i);
        if (restored) removeJournal(mJournalPath);
        return InstallResult::failed(InstallResult::Phase::Swap,
                                     "rename failed (" + filetree::errorText(error) + ")" +
                                         (restored ? "" : ", left for the next start"),
                                     from);
      }
      ++journal.step;
      journal.write(mJournalPath);  // informative; the file system tells the state
      osx::fileSystemKillPoint((mLabel + "-swap-rename").c_str());
    }
  }
  removeAside(items, mLog);
  osx::fileSystemKillPoint((mLabel + "-swap-cleaned").c_str());
  removeJournal(mJournalPath);
  return InstallResult::done();
}

// Undoes the renames of items[0..upTo]: a new item renamed in goes back to
// its staged name, the old item comes back from aside.
bool Swap::putBack(const std::vector<SwapItem>& items, std::size_t upTo) {
  bool ok = true;
  for (std::size_t n = upTo + 1; n-- > 0;) {
    const SwapItem& item = items[n];
    bool movedIn = !item.stagedPath.empty() && !present(item.stagedPath) && present(item.finalPath);
    if (movedIn) ok = fs().rename(item.finalPath, item.stagedPath).ok() && ok;
    if (present(item.asidePath) && !present(item.finalPath)) {
      ok = fs().rename(item.asidePath, item.finalPath).ok() && ok;
    }
  }
  return ok;
}

bool Swap::recover(const std::string& journalPath, LogFile& log) {
  fs().unlink(journalPath + ".new");
  if (!present(journalPath)) return true;
  SwapJournal journal;
  if (!journal.read(journalPath)) {
    // Never written whole: the swap had not begun, nothing was renamed.
    log << "Discarding an unreadable install journal: " << journalPath << std::endl;
    removeJournal(journalPath);
    return true;
  }
  log << "Finishing an interrupted installation (" << journal.step << " renames were done)"
      << std::endl;
  for (const SwapItem& item : journal.items) {
    if (int error = finishItem(item)) {
      log << "Could not finish the installation of " << item.finalPath << ": "
          << filetree::errorText(error) << std::endl;
      return false;
    }
  }
  removeAside(journal.items, log);
  removeJournal(journalPath);
  return true;
}
