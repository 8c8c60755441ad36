#pragma once

#include <functional>
#include <string>
#include <vector>

#include "install/SwapJournal.h"

class LogFile;

namespace install {

// Replaces an installed folder with its staged new tree file by file, for a
// file system that cannot exchange two paths: the new tree's folders are
// made inside the installed one, each new file (or link) is renamed over
// the installed entry at the same path (a rename over a file is atomic on
// every file system), and the installed entries the new tree does not have
// are removed. So every path that both trees have holds the old or the new
// entry at every moment, and the launcher program is never missing.
//
// The order, which a kill may stop at any point:
//  1. the item's first names (SwapItem::first, from firstNames: the
//     bundle's programs, then its descriptions, "Info.plist"), so that the
//     program that starts and the one its description names are the new
//     ones, present together, before anything else changes;
//  2. the installed entries the new tree does not have are removed (the new
//     tree is then the staged tree and the first names); the folders of the
//     removals are synced and the journal records the item as pruned
//     (durably) before step 3, because from step 3 on the staged tree no
//     longer names the whole new tree;
//  3. every other staged file, folder by folder in name order, its folder
//     made (or replaced, when the installed entry there is no folder) first;
//  4. every folder of the final tree (and the folders of both roots) is
//     synced, then the staged root, by then only folders, is removed.
// A start killed at any point runs a launcher program (the old one up to its
// rename in step 1, the new one after; either knows this journal, since the
// updater doing the swap came with the old one) whose recovery calls
// finish() again from the journal before it uses anything else of the
// bundle: the program needs only itself to recover, so it works beside a
// half-replaced runtime. Each step is done again where it stopped (what is
// moved is no longer staged, what is removed is gone), so the end is the
// new tree exactly. The descriptions follow the programs so that a new
// description never names a program that is not there yet, and the old
// programs the new tree lacks go only in step 2, once the new description
// names the new ones.
//
// Failure: finish() stops at the first call that fails and answers it. Up
// to the first replacement or removal of an installed entry (irreversible()
// false) putBack() restores the old tree exactly (moves back what went onto
// free places, removes the folders made). After it the old entries are gone,
// so the swap goes forward: the caller keeps the journal, and finish() from
// the journal ends it (at once or at the next start).
//
// Paths: the item's final and staged roots are the journal's, checked by
// the caller; below them every entry is looked at with lstat, a link is
// moved or removed as itself and never followed, and a folder is entered
// only when it is a real folder in both trees. Through
// osx::FileSystem::current(), on the calling thread; the caller holds the
// installation lock. item, record and log are borrowed for the object's
// lifetime.
class FolderSwap {
 public:
  // record writes the journal durably with item as it stands (0 or an
  // errno); killStep is passed to the crash-test hook after each rename
  // ("" for none).
  FolderSwap(SwapItem& item, std::function<int()> record, std::string killStep, LogFile& log);

  // Whether an item whose exchange was refused is swapped file by file:
  // both its final and its staged place are real folders.
  static bool applies(const SwapItem& item);
  // The names under the staged root put in place first: every entry but a
  // folder inside a folder named "MacOS" (a bundle's programs), then every
  // "Info.plist" (a bundle's description), each group shallowest first,
  // then by name; at most SwapJournal::kMaxFirst, within four levels.
  static std::vector<std::string> firstNames(const std::string& stagedRoot);

  // Brings the item to its new state from whatever point it was stopped at
  // (see above): 0 when the final place holds the new tree and the staged
  // root is gone, otherwise the errno of the call that failed (failedPath()
  // names its path).
  int finish();
  const std::string& failedPath() const { return mFailedPath; }
  // True once an installed entry was replaced or removed.
  bool irreversible() const { return mIrreversible; }
  // Undoes what finish() did while irreversible() is false; true when the
  // installed tree is as it was.
  bool putBack();

 private:
  int fail(int error, const std::string& path);
  int placeFirst(const std::string& rel);
  int ensureFolder(const std::string& rel);
  int moveEntry(const std::string& rel);
  int prune(const std::string& rel);
  int moveTree(const std::string& rel);
  void syncFolders(const std::vector<std::string>& folders);
  std::string finalOf(const std::string& rel) const;
  std::string stagedOf(const std::string& rel) const;

  SwapItem& mItem;
  std::function<int()> mRecord;
  std::string mKillStep;
  LogFile& mLog;
  std::string mFailedPath;
  bool mIrreversible = false;
  std::vector<std::string> mMade;     // folders made (relative), in order
  std::vector<std::string> mMoved;    // entries moved onto free places (relative)
  std::vector<std::string> mRemoved;  // folders (absolute) something was removed from
};

}  // namespace install
