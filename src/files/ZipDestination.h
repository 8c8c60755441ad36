#pragma once

#include <set>
#include <string>
#include <vector>

#include "files/UnpackResult.h"

struct ZipEntry;
class ZipOutputFile;

// The places an unpack writes to below one destination directory.
//
// A file whose target does not exist yet is written in place (created
// exclusively). A file that replaces an existing one is written into a
// hidden staging folder of the destination, whose name matches no entry of
// the archive, and renamed over its target when complete, so that a
// half-written file never stands where a good one stood and a running
// program is replaced rather than rewritten. The staging folder is removed
// when the object goes.
//
// No write follows a symbolic link: every directory on the way from the
// destination to a target is checked (once) not to be a link, and files are
// created exclusively and renamed, never opened over an existing path.
//
// One object per unpack, used by one thread.
class ZipDestination {
 public:
  // Every staging folder's name begins with this.
  static constexpr const char* kStagingPrefix = ".fernwatch-unzip";

  // root must exist; entries are the archive's, to choose the staging name.
  ZipDestination(std::string root, const std::vector<ZipEntry>& entries);
  ~ZipDestination();
  ZipDestination(const ZipDestination&) = delete;
  ZipDestination& operator=(const ZipDestination&) = delete;

  // Creates the directory rel (below root) with its missing parents.
  UnpackResult makeDirectory(const std::string& rel);
  // Opens the file for the entry rel into out: its target when that does
  // not exist, otherwise a staging file. The parent directories must exist.
  UnpackResult open(const std::string& rel, ZipOutputFile& out);
  // Gives the written file its mode (when it has execute bits) and puts it
  // in place; on failure nothing of it stays.
  UnpackResult commit(const std::string& rel, unsigned mode);
  // Removes what open made for the current entry after a failure.
  void abandon();
  // Whether open wrote the current entry's file at its target (not staged).
  bool openedInPlace() const { return !mOpenStaged; }

  std::string targetOf(const std::string& rel) const { return mRoot + "/" + rel; }

 private:
  UnpackResult checkParents(const std::string& rel);
  // Checks each folder of rel below the root once (never through a link):
  // every part with create (making the missing ones), only the parents of
  // the last part without.
  UnpackResult walkDirectories(const std::string& rel, bool create);
  bool ensureStaging();

  std::string mRoot;
  std::string mStaging;  // its path, "" until made
  std::string mStagingName;
  std::string mOpenPath;  // the file open() made for the current entry
  bool mOpenStaged = false;
  unsigned mStagedCount = 0;
  std::set<std::string> mCheckedDirectories;
};
