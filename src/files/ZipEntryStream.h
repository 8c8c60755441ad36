#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/UnpackResult.h"
#include "files/ZipDirectory.h"

class ZipOutputFile;
struct z_stream_s;

// Decodes one stored (0) or deflated (8) entry whose packed bytes are
// pushed in pieces as they arrive, writing to an output file, with the
// checks of ZipInflater: never more than the declared size, and at end()
// exactly that size and the CRC-32. Memory: a 256 KiB output buffer and
// zlib's inflate state. One object per unpack, one thread; begin() starts
// the next entry.
class ZipEntryStream {
 public:
  ZipEntryStream();
  ~ZipEntryStream();
  ZipEntryStream(const ZipEntryStream&) = delete;
  ZipEntryStream& operator=(const ZipEntryStream&) = delete;

  // Starts entry; out (kept until end()) may be null to decode without
  // writing. target names the destination in results.
  UnpackResult begin(const ZipEntry& entry, ZipOutputFile* out, const std::string& target);
  // The next n packed bytes of the entry.
  UnpackResult push(const unsigned char* data, std::size_t n);
  // All packed bytes were pushed: checks the stream's end, size and CRC.
  UnpackResult end();

 private:
  UnpackResult emit(const unsigned char* data, std::size_t n);

  ZipEntry mEntry;
  ZipOutputFile* mOut = nullptr;
  std::string mTarget;
  z_stream_s* mZ = nullptr;
  bool mInflateReady = false;
  bool mEnded = false;
  std::uint64_t mWritten = 0;
  std::uint32_t mCrc = 0;
  std::vector<unsigned char> mBuffer;
};
