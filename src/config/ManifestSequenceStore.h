#pragma once

#include <cstdint>
#include <string>

// The highest manifest sequence a signed-mode launcher has accepted, kept
// in the data folder as "manifestSequence.txt" (the decimal number and a
// line break). It is written to "manifestSequence.txt.tmp", synced and
// renamed over the old file (osx::FileSystem::writeAtomically), so a crash
// leaves the old or the new number, never a torn one. The updater's --clean keeps it: it only
// removes installed data, and forgetting the number would let an older signed release be installed
// again.
//
// One store is used by one thread; several processes (launcher, updater)
// may use the same file one after another.
class ManifestSequenceStore {
 public:
  // folder is the data folder (must exist to store).
  explicit ManifestSequenceStore(const std::string& folder);

  // The stored number; 0 when there is none or the file holds no number.
  uint64_t highest() const;
  // Stores sequence when it is higher than highest(). False when the file
  // cannot be written or synced (the old number stays then, unless only
  // the folder's sync failed after the rename).
  bool raiseTo(uint64_t sequence) const;
  const std::string& path() const { return mPath; }

 private:
  std::string mPath;
};
