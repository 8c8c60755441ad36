#pragma once

#include <cstdint>
#include <string>

// What an installation keeps of the manifests its signed-mode launcher and
// updater accepted, and the sequence its installed bundle came with. Three
// files, each read back only in its own format:
//
//  - "acceptedManifest.txt" in the data folder: the floor record, the last
//    accepted manifest exactly as received with its signature
//    ("fernwatch-accepted-manifest 1", then the manifest's length and bytes,
//    then the signature's length and bytes, nothing after). The caller
//    verifies it again before it counts (see ManifestTrust), so a record
//    that was changed on disk is worth nothing.
//  - "manifestSequence.txt" in the data folder: the plain sequence number
//    (decimal and a line break), written beside the record for launchers
//    that only read the number.
//  - "Resources/releaseSequence.txt" in the bundle's Contents folder: the
//    sequence of the release whose package the bundle was installed from,
//    written by the publisher's build into the package (decimal and a line
//    break). It is part of the installed code and not of the user's data.
//
// Each is read only as a plain file of bounded size, through
// osx::FileSystem and never through a link: a link, a folder or a pipe at
// a name reads as Unreadable (and a pipe never holds up the start).
//
// Writes go through osx::FileSystem::writeAtomically (temporary file
// ".tmp" beside the target, fsync, rename, folder sync), so a crash leaves
// the old or the new content, never a torn one. The updater's --clean keeps
// both data-folder files: forgetting them would let an older signed release
// be installed again.
//
// One store is used by one thread; several processes (launcher, updater)
// may use the same files one after another. Nothing throws.
class ManifestSequenceStore {
 public:
  // How a file read back.
  enum class Reading { Absent, Unreadable, Read };

  // folder is the data folder (must exist to store); bundleContents the
  // installed bundle's Contents folder ("" when there is none to read).
  explicit ManifestSequenceStore(const std::string& folder, const std::string& bundleContents = "");

  // The plain stored number; 0 when there is none or the file holds no number.
  uint64_t highest() const;
  Reading readNumber(uint64_t& sequence) const;
  // The bundle's release sequence (0 and not Read when absent or no number).
  Reading readBundleSequence(uint64_t& sequence) const;
  // The floor record's manifest and signature, untouched when not Read.
  Reading readRecord(std::string& body, std::string& signature) const;

  // Stores sequence as the plain number when it is higher than highest().
  // False when the file cannot be written or synced (the old number stays
  // then, unless only the folder's sync failed after the rename).
  bool raiseTo(uint64_t sequence) const;
  // Makes body and signature (accepted with sequence) the floor record and
  // sequence the plain number; a file that already holds that is not
  // written again. False when a write failed (what was not written keeps
  // its old content).
  bool keep(uint64_t sequence, const std::string& body, const std::string& signature) const;

  const std::string& path() const { return mPath; }
  const std::string& recordPath() const { return mRecordPath; }
  const std::string& bundlePath() const { return mBundlePath; }

 private:
  std::string mPath;
  std::string mRecordPath;
  std::string mBundlePath;
};
