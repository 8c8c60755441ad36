#pragma once

#include <string>
#include <vector>

#include "install/InstallResult.h"
#include "install/InstallRoots.h"
#include "install/SwapJournal.h"

class LogFile;

// Puts verified staged items in place of the installed ones: for each item
// the new one is exchanged atomically with the old one (so the final place
// is never empty). On a file system that cannot exchange, an installed
// folder (the bundle's Contents with the launcher program in it, a runtime)
// is replaced file by file (install/FolderSwap: each new file renamed over
// the old one, the bundle's programs and descriptions first, then the old
// entries the new tree lacks removed, then the rest), so that a launcher
// program is at its path at every moment; any other item has the old one
// renamed aside and the new one renamed in. Only when every item is in
// place are the old ones removed. A journal at journalPath records the swap
// (with each new item's file identity) before the first step and after each
// one, and an item replaced file by file (with its first names and its
// progress) before its first step, so that a process killed half-way
// leaves enough for recover() to finish it. A swap of one item in one
// atomic step (onto a free place, or an exchange) needs and writes no
// journal.
//
// Durability: before the first step every file and folder of the staged
// items is synced (install/TreeSync; a failure there fails the swap with
// nothing moved), and
// after the last step the folders of the final, staged and set-aside places,
// before the replaced items are removed; so after a power loss the disk
// holds the old items or the new ones, each complete.
//
// A rename that fails puts back what was moved (a failure result, the old
// items complete); when even that fails the journal stays, and the next
// recover() completes the swap instead. Once an item replaced file by file
// has replaced installed files, the old ones are gone and nothing can be
// put back: a failure after that point finishes the swap from the journal
// at once (a success when that works), and otherwise leaves the journal for
// the next start (a failure result "..., left for the next start"); the
// launcher program in place meanwhile is the new one, whose start finishes
// it. Runs on the calling thread through osx::FileSystem::current(); the
// caller holds the installation lock.
class Swap {
 public:
  // label names the item in the crash-test hook's steps ("<label>-swap-...").
  Swap(std::string journalPath, std::string label, LogFile& log);

  InstallResult run(const std::vector<SwapItem>& items);

  // Finishes the swap a journal left: puts in place every new item still
  // staged, removes the replaced ones and the journal. True when there was
  // nothing to do or it is finished; false (logged) when the journal stays.
  // finished, when given, receives the final places of a swap it finished.
  //
  // An item the journal records as replaced file by file goes on so; a
  // folder whose exchange is refused starts so (recorded first).
  //
  // The journal is acted on only when it is whole and of the form run()
  // writes (SwapJournal::read), every path it names passes
  // roots.refusal(), the staged and aside paths are the staging names
  // beside the final one (install/Staging), and every object at them is
  // the new or the old item by the recorded identities (a journal of the
  // first format records only the new one). Otherwise it is refused: one
  // log line saying why, the journal renamed to journalPath + ".rejected"
  // (replacing an older one; removed when it cannot be renamed), nothing
  // else touched, and false.
  static bool recover(const std::string& journalPath, const InstallRoots& roots, LogFile& log,
                      std::vector<std::string>* finished = nullptr);
  // True while a journal exists (a swap is unfinished).
  static bool pending(const std::string& journalPath);

 private:
  bool putBack(const std::vector<SwapItem>& items, std::size_t upTo);
  int placeByFiles(SwapJournal& journal, SwapItem& item, bool& committed, std::string& failedAt);
  InstallResult goForward(SwapJournal& journal, int error, const std::string& failedAt);
  InstallResult complete(const std::vector<SwapItem>& items);

  std::string mJournalPath;
  std::string mLabel;
  LogFile& mLog;
};
