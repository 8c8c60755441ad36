#pragma once

#include <cstdio>
#include <string>

// A file an unpacker writes an entry into, created exclusively (so an
// existing file, directory or symbolic link at the path is never opened,
// let alone followed) and written without a stream buffer: the decoders
// hand over large pieces. Runs of zeros handed to writeSparse become holes
// where the file system has them. Owns the C stream; one thread at a time.
class ZipOutputFile {
 public:
  ZipOutputFile() = default;
  ~ZipOutputFile();
  ZipOutputFile(const ZipOutputFile&) = delete;
  ZipOutputFile& operator=(const ZipOutputFile&) = delete;

  // Creates path, which must not exist. False when it cannot be created;
  // alreadyExisted() then tells whether something stood there already.
  bool create(const std::string& path);
  bool alreadyExisted() const { return mExisted; }
  // Appends n bytes; false on a write error (a full disk, a file size limit).
  bool write(const void* data, std::size_t n);
  // As write, but a piece of zeros is skipped over, leaving a hole.
  bool writeSparse(const void* data, std::size_t n);
  // Finishes pending holes and closes; false when that fails.
  bool close();

 private:
  std::FILE* mFile = nullptr;
  bool mExisted = false;
  bool mHolePending = false;
};
