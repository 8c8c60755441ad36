#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/UnpackResult.h"

struct ZipEntry;
class ZipOutputFile;
class ZipReader;
struct libdeflate_decompressor;

// Decodes the data of stored (0) and deflated (8) entries into an output
// file, checking while it writes that the entry yields exactly its declared
// size and CRC-32; it never writes more than the declared size.
//
// A deflated entry of up to kWholeEntryLimit bytes (packed and unpacked) is
// inflated in memory in one call to libdeflate; a larger one is streamed
// through zlib in 256 KiB pieces. The buffers are kept between entries, so
// memory in use is at most twice kWholeEntryLimit plus 512 KiB.
//
// One object serves one unpack on one thread.
class ZipInflater {
 public:
  static constexpr std::uint64_t kWholeEntryLimit = 8u << 20;

  ZipInflater();
  ~ZipInflater();
  ZipInflater(const ZipInflater&) = delete;
  ZipInflater& operator=(const ZipInflater&) = delete;

  // Decodes entry into out from reader, which stands at the entry's data
  // (dataOffset).
  // target names the destination in the result. Failures: Format (method
  // other than 0 and 8, corrupt or cut-short data), Verify (fewer bytes or
  // another CRC than declared), Limit (more bytes than declared), Write.
  UnpackResult decode(ZipReader& reader, const ZipEntry& entry, std::uint64_t dataOffset,
                      ZipOutputFile& out, const std::string& target);

 private:
  UnpackResult copyStored(ZipReader& reader, const ZipEntry& entry, ZipOutputFile& out,
                          const std::string& target);
  UnpackResult inflateWhole(ZipReader& reader, const ZipEntry& entry, ZipOutputFile& out,
                            const std::string& target);
  UnpackResult inflateStream(ZipReader& reader, const ZipEntry& entry, ZipOutputFile& out,
                             const std::string& target);

  libdeflate_decompressor* mDecompressor = nullptr;
  std::vector<unsigned char> mIn;
  std::vector<unsigned char> mOut;
};
