#pragma once

#include <cstdint>
#include <string>

#include "files/UnpackResult.h"

class SyncAhead;

// A file an unpacker writes an entry into, created exclusively without
// following links (so an existing file, directory or symbolic link at the
// path is never opened, let alone followed) and written without a buffer of
// its own: the decoders hand over large pieces. All calls go through
// osx::FileSystem::current(). Owns the descriptor; one thread at a time.
//
// Its data starts on its way to the disk while it is written (every
// kWriteBackEvery bytes) and when it is closed, so that a sync of it later
// has little left to wait for. With a SyncAhead, a file closed after good
// writes is handed to it to be synced and closed there.
class ZipOutputFile {
 public:
  static constexpr std::uint64_t kWriteBackEvery = 1u << 20;

  ZipOutputFile() = default;
  ~ZipOutputFile();
  ZipOutputFile(const ZipOutputFile&) = delete;
  ZipOutputFile& operator=(const ZipOutputFile&) = delete;

  // The files closed from now on go to ahead (which must outlive this
  // object); null for none.
  void syncAheadWith(SyncAhead* ahead) { mAhead = ahead; }
  // Creates path, which must not exist. False when it cannot be created;
  // alreadyExisted() then tells whether something stood there already.
  bool create(const std::string& path);
  bool alreadyExisted() const { return mExisted; }
  // Appends n bytes; false on a write error (a full disk, a file size limit).
  bool write(const void* data, std::size_t n);
  // Closes (or hands the file to the SyncAhead); false when that fails (or
  // an earlier write did).
  bool close();
  // Closes after the entry was decoded with the outcome decoded: that
  // outcome, or, when it was a success and closing fails, the write failure
  // of target.
  UnpackResult closeAfter(UnpackResult decoded, const std::string& target);

 private:
  int mFd = -1;
  bool mExisted = false;
  bool mFailed = false;
  std::uint64_t mNotWrittenBack = 0;  // bytes written since the last write-back began
  std::string mPath;
  SyncAhead* mAhead = nullptr;
};
