#pragma once

#include <string>
#include <vector>

#include "install/InstallResult.h"
#include "install/InstallRoots.h"
#include "install/SwapJournal.h"

class LogFile;

// Puts verified staged items in place of the installed ones: for each item
// the new one is exchanged atomically with the old one (so the final place
// is never empty), or, on a file system that cannot exchange, the old one is
// renamed aside and the new one renamed in; only when every item is in
// place are the old ones removed. A journal at journalPath records the swap
// (with each new item's file identity) before the first step and after each
// one, so that a process killed half-way leaves enough for recover() to
// finish it. A swap of one item in one atomic step (onto a free place, or an
// exchange) needs and writes no journal.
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
// recover() completes the swap instead. Runs on the calling thread through
// osx::FileSystem::current(); the caller holds the installation lock.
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

  std::string mJournalPath;
  std::string mLabel;
  LogFile& mLog;
};
