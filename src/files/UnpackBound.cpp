/*
 * Bounds an unpack by the archive's own size and by the free space of the destination.
 * zipDeclared() and lzmaDeclared() read the declared size, checkDeclared() judges it before
 * writing, limitsFor() gives the cap for the writing itself, and namedIfFull() rewords a write
 * failure afterwards. Free space that cannot be learnt sets no bound, and sums that would overflow
 * stop at the largest 64-bit value.
 */
#include "files/UnpackBound.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "files/DiskSpace.h"
#include "files/ZipDirectory.h"
#include "files/ZipReader.h"
#include "osx/FileSystem.h"

namespace unpackbound {

namespace {

constexpr std::uint64_t kUnknownSize = ~0ULL;
constexpr unsigned kLzmaPropsSize = 5;

}  // namespace

UnpackLimits limitsFor(std::uint64_t packedBytes, const std::string& folder, UnpackLimits base) {
  // Dividing first keeps the product from overflowing. With the default 8 GiB, 100 packed bytes
  // lower the cap to 5000, while archives above 171798691 bytes leave it as it is.
  if (packedBytes > 0 && packedBytes <= base.maxOutput / kMaxRatio)
    base.maxOutput = packedBytes * kMaxRatio;
  std::optional<std::uint64_t> free = diskspace::available(folder);
  // The inner min stops the unsigned subtraction at 0 when less than the margin is free.
  if (free) base.maxOutput = std::min(base.maxOutput, *free - std::min(*free, diskspace::kMargin));
  return base;
}

UnpackResult checkDeclared(std::uint64_t declared, std::uint64_t packedBytes,
                           const std::string& folder, const std::string& path) {
  const std::uint64_t needed =
      declared > ~0ULL - diskspace::kMargin ? ~0ULL : declared + diskspace::kMargin;
  std::optional<std::uint64_t> free = diskspace::available(folder);
  if (free && *free < needed)
    return UnpackResult::failure(UnpackResult::Phase::Limit,
                                 diskspace::notEnough(needed, *free, folder), path);
  // The division shows that the product fits in 64 bits, and the second test makes the bound
  // exact: for 10 packed bytes, 500 declared pass and 501 fail.
  if (packedBytes > 0 && declared / kMaxRatio >= packedBytes && declared > packedBytes * kMaxRatio)
    return UnpackResult::failure(UnpackResult::Phase::Limit,
                                 "Declares " + std::to_string(declared) + " bytes, more than " +
                                     std::to_string(kMaxRatio) + " times its own " +
                                     std::to_string(packedBytes),
                                 path);
  return UnpackResult{};
}

UnpackResult namedIfFull(UnpackResult result, std::uint64_t declared, const std::string& folder) {
  if (result.phase != UnpackResult::Phase::Write) return result;
  std::optional<std::uint64_t> free = diskspace::available(folder);
  // Free space is measured after the failure, so a write that failed for another reason keeps its
  // cause while the margin is still free.
  if (!free || *free >= diskspace::kMargin) return result;
  const std::uint64_t needed =
      declared > ~0ULL - diskspace::kMargin ? ~0ULL : declared + diskspace::kMargin;
  result.cause = diskspace::notEnough(needed, *free, folder);
  return result;
}

UnpackResult zipDeclared(const std::string& path, std::uint64_t& declared) {
  declared = 0;
  ZipReader reader;
  if (!reader.open(path))
    return UnpackResult::failure(UnpackResult::Phase::Open, "Could not open the archive", path);
  UnpackResult read = walkZipDirectory(reader, path, [&declared](const ZipEntry& e) {
    // Adds at most what is left up to the maximum, so huge declared sizes cannot wrap round to a
    // small total.
    declared += std::min<std::uint64_t>(e.size, ~0ULL - declared);
    return true;
  });
  // A partial sum is not handed out.
  if (!read.ok()) declared = 0;
  return read;
}

bool lzmaDeclared(const std::string& path, std::uint64_t& declared) {
  osx::FileSystem& fs = osx::FileSystem::current();
  osx::FsHandle in = fs.open(path, osx::kFsRead, 0);
  if (!in.ok()) return false;
  unsigned char header[kLzmaPropsSize + 8] = {};
  osx::FsSize got = fs.read(in.fd, reinterpret_cast<char*>(header), sizeof header);
  fs.close(in.fd);
  // A file shorter than these 13 bytes is refused, with declared left untouched.
  if (!got.ok() || got.size != sizeof header) return false;
  declared = 0;
  for (unsigned i = 0; i < 8; ++i)
    declared |= static_cast<std::uint64_t>(header[kLzmaPropsSize + i]) << (8 * i);
  // All ones means that no size is given; declared then holds that value, so use it only after
  // true.
  return declared != kUnknownSize;
}

}  // namespace unpackbound
