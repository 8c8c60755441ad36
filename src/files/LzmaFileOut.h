#pragma once

#include <lzma/Types.h>

#include <cstdint>
#include <string>

// An ISeqOutStream over a file written through osx::FileSystem::current(),
// unbuffered (the decoders hand it 64 KiB at a time). Created (or
// truncated) by open, never through a link; closed by close or when the
// object goes. Write answers the bytes written (fewer means a failure).
// Owned by its creator; one thread at a time. The stream's address must
// not change while the decoder holds it (the object is not copied). Its
// data starts on its way to the disk every kWriteBackEvery bytes and when it
// is closed, so that a later sync of it has little left to wait for.
class LzmaFileOut {
 public:
  static constexpr std::uint64_t kWriteBackEvery = 1u << 20;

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
  std::uint64_t mNotWrittenBack = 0;  // bytes written since the last write-back began
};
