#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "osx/FileManager.h"

class File;
class LogFile;

// SHA-1 digests of files kept from one run to the next (a start, the
// updater's check after an install, the restarted start), so that a file
// that has not changed is not read again. A digest is taken from the cache
// only when the file's device and file numbers, size, modification time and
// status-change time are all exactly those it had when it was hashed; the
// status-change time moves on every write, rename, permission or time change
// and cannot be set back. Every doubt means hashing again: a file that
// changed too shortly before it was hashed for its time stamps to tell a
// later change apart (within the file system's time-stamp resolution,
// judged from the stamps themselves: 20 ms when they carry fractions of a
// second, else 2 s) is hashed but not kept, and so is a file named by a
// relative path or one with control characters. A cache file that is not
// one written by save() (another first line, a line that is not a digest,
// five plain numbers and an absolute path, more than 32 lines, a path twice,
// a link, too large) is moved aside with a line in the log given (the
// system log when none) and counts as empty: every file is hashed again.
// The cache never opens, stats or changes the paths it holds; it only
// compares them with the files asked about.
//
// The cache file holds one line per file; save() writes it through
// osx::FileSystem::writeAtomically (a temporary file of this process beside
// it, renamed over it, no fsync), so a reader sees the old or the new file,
// never a part. It keeps the 32 files hashed last.
//
// Not thread-safe: one object is used by one thread. Failures (no data
// folder, a full disk) only mean that nothing is kept.
class DigestCache {
 public:
  using Hasher = std::function<std::string(File&)>;

  // Reads the cache file at path (missing: empty; "" keeps nothing between
  // runs). hash takes a file's digest, "" for a missing file or a directory
  // (File::getSHA1 when not given). log, when given, outlives the object.
  explicit DigestCache(const std::string& path, Hasher hash = nullptr, LogFile* log = nullptr);

  // The digest of file: from the cache when the file is provably unchanged,
  // otherwise hashed (and kept when the rules above allow).
  std::string digestOf(File& file);
  // For a caller that has just written the files it asks about itself and
  // knows that nothing else writes them meanwhile (the updater checking what
  // it installed, holding the installation lock): from now on a digest is
  // kept even when its file changed within the stamps' resolution, provided
  // the file is the same version after hashing as before. So the next run
  // need not read them again.
  void trustFreshVersions() { mTrustFresh = true; }
  // Writes the cache file when something was kept since it was read. False
  // when it could not be written: the cache file keeps what it had, and a
  // later save() tries again.
  bool save();

 private:
  struct Entry {
    std::string path;
    std::string digest;
    osx::FileAttributes attributes;
  };

  void read();
  bool parse(const std::string& text);
  void keep(const std::string& path, const std::string& digest,
            const osx::FileAttributes& attributes);
  const Entry* find(const std::string& path) const;

  std::string mPath;
  Hasher mHash;
  LogFile* mLog;
  std::vector<Entry> mEntries;  // hashed last first
  bool mChanged = false;
  bool mTrustFresh = false;
};
