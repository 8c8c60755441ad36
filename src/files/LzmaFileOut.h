#pragma once

#include <lzma/Types.h>

#include <string>

// An ISeqOutStream over a file written through osx::FileSystem::current(),
// unbuffered (the decoders hand it 64 KiB at a time). Created (or
// truncated) by open, never through a link; closed by close or when the
// object goes. Write answers the bytes written (fewer means a failure).
// Owned by its creator; one thread at a time. The stream's address must
// not change while the decoder holds it (the object is not copied).
class LzmaFileOut {
 public:
  LzmaFileOut();
  ~LzmaFileOut();
  LzmaFileOut(const LzmaFileOut&) = delete;
  LzmaFileOut& operator=(const LzmaFileOut&) = delete;

  ISeqOutStream* stream() { return &mStream; }
  bool open(const std::string& path);
  // False when the close failed; true also when nothing was open.
  bool close();

 private:
  static size_t write(void* p, const void* buf, size_t size);

  ISeqOutStream mStream;  // first member: the SDK passes its address as p
  int mFd = -1;
};
