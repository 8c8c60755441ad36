#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/UnpackResult.h"

class ZipReader;

// One entry of an archive's central directory, with the sizes and offset
// resolved from its Zip64 extra field where the 32-bit fields overflow.
struct ZipEntry {
  std::string name;
  std::uint16_t madeBy = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t localOffset = 0;
  std::uint32_t externalAttributes = 0;
  // Where the next entry's local header (or the central directory) begins:
  // this entry's header and data must end at or before it.
  std::uint64_t extentLimit = 0;

  bool isDirectory() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
  bool isEncrypted() const { return (flags & 1u) != 0; }
  // The Unix mode from the external attributes, 0 unless made on Unix.
  unsigned unixMode() const { return (madeBy >> 8) == 3 ? externalAttributes >> 16 : 0; }
};

// Reads the central directory of an archive: finds the end record in the
// last 64 KiB + 22 bytes, searching backwards for one that is consistent
// (signatures alone are also found in names, comments and entry data): its
// comment must end exactly at the end of the file, or, when other bytes
// follow it, the directory must lie exactly where it says, ending at the
// record. A Zip64 end record is followed only when the locator before the
// end record points exactly at one whose own fields are consistent and
// agree with the end record's; otherwise a locator's signature is taken
// for bytes of the last entry, unless the end record needs Zip64 values.
// Then parses every entry. Entries come back in directory order, each with
// its extent limit; entries whose local headers share or invert an offset
// (overlapping data) make the whole directory a Format failure.
//
// Failures: Format with "Not a ZIP archive" when no end record is found,
// Format with a cause naming the broken structure, Read on read errors,
// Limit when the directory is larger than maxDirectoryBytes.
UnpackResult readZipDirectory(ZipReader& reader, const std::string& path,
                              std::vector<ZipEntry>& entries);

// Bytes of directory that readZipDirectory reads at most into memory.
constexpr std::uint64_t kMaxZipDirectoryBytes = 64ull << 20;
