#pragma once

#include <string>

#include "install/InstallResult.h"
#include "install/SwapJournal.h"

// The staging place of one item whose final place is finalPath: a hidden
// folder beside it (installpaths::workDir of its parent, so on the same file
// system) holding "<name>.new", the item being built, and "<name>.old", the
// name the installed item is set aside under during the swap. A value; the
// folder is made by prepare() and removed by discard().
class Staging {
 public:
  explicit Staging(const std::string& finalPath);

  // Removes what an earlier attempt left for this item and makes the
  // folder. A failure result (phase Stage) when the folder cannot be made.
  InstallResult prepare() const;
  const std::string& finalPath() const { return mFinal; }
  const std::string& stagedPath() const { return mStaged; }
  SwapItem swapItem() const { return SwapItem{mFinal, mStaged, mAside}; }
  // Removes this item's staged and set-aside entries, and the folder when
  // nothing else is in it.
  void discard() const;

 private:
  std::string mFinal;
  std::string mWork;
  std::string mStaged;
  std::string mAside;
};
