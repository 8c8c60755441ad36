#pragma once

#include <cstdint>
#include <string>

#include "files/UnpackLimits.h"
#include "files/UnpackResult.h"

// How much an archive may unpack to: no more than kMaxRatio times its own
// size (no release needs more; a small file of zeros that claims gigabytes
// does), and no more than the destination's file system has free, less
// diskspace::kMargin. Plain functions; any thread.
namespace unpackbound {

constexpr std::uint64_t kMaxRatio = 50;

// base with its maxOutput lowered to kMaxRatio x packedBytes (0: the size
// is unknown, no such bound) and to the free space below folder less the
// margin (when it can be learnt). The unpackers stop before they write past
// it, whatever the archive declares.
UnpackLimits limitsFor(std::uint64_t packedBytes, const std::string& folder,
                       UnpackLimits base = {});

// The check of what an archive at path declares it unpacks to, before
// anything is written: Limit "Not enough disk space: ..." (diskspace) when
// declared and the margin do not fit below folder; Limit "Declares <N>
// bytes, more than 50 times its own <M>" past the ratio; success otherwise.
UnpackResult checkDeclared(std::uint64_t declared, std::uint64_t packedBytes,
                           const std::string& folder, const std::string& path);

// A write that failed because the disk filled (the folder's file system
// has less than diskspace::kMargin left) named as such: the cause becomes
// "Not enough disk space: ..." for declared bytes and the margin. Any
// other result is answered as it is.
UnpackResult namedIfFull(UnpackResult result, std::uint64_t declared, const std::string& folder);

// The declared total of the ZIP archive at path (the sum of its central
// directory's sizes); a failure when its directory cannot be read.
UnpackResult zipDeclared(const std::string& path, std::uint64_t& declared);

// The unpacked size an LZMA file's header declares; false when the file
// cannot be read or the size is not given.
bool lzmaDeclared(const std::string& path, std::uint64_t& declared);

}  // namespace unpackbound
