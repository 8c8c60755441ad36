/*
 * Unpacks an LZMA or ZIP file in two stages: a look at the size the input declares, which can
 * refuse it, then the real unpack under lowered limits. The public lzma and zip log the start,
 * call their bounded helper, log the outcome and turn the unpacker's result into the
 * installation's.
 */
#include "install/ItemUnpack.h"

#include "files/LogFile.h"
#include "files/LzmaUnpacker.h"
#include "files/UnpackBound.h"
#include "files/ZipUnpacker.h"
#include "install/InstallPaths.h"
#include "osx/FileSystem.h"

namespace itemunpack {

namespace {

// A failed stat gives 0 and no error of its own, so callers go on with a packed size of 0.
std::uint64_t sizeOf(const std::string& path) {
  osx::FsInfo info = osx::FileSystem::current().stat(path);
  return info.ok() ? static_cast<std::uint64_t>(info.size) : 0;
}

// What the archive declares, checked against the destination's free space
// and its own size before anything is written; then the unpack, which may
// write no more than those allow.
UnpackResult zipWithinBound(const std::string& zip, const std::string& destDir,
                            const UnpackLimits& limits) {
  const std::uint64_t packed = sizeOf(zip);
  std::uint64_t declared = 0;
  // A directory that cannot be read skips this check instead of failing; the limits passed to the
  // unpacker still hold.
  if (unpackbound::zipDeclared(zip, declared).ok()) {
    UnpackResult refused = unpackbound::checkDeclared(declared, packed, destDir, zip);
    if (!refused.ok()) return refused;
  }
  return unpackbound::namedIfFull(
      ZipUnpacker::unpack(zip, destDir, unpackbound::limitsFor(packed, destDir, limits)), declared,
      destDir);
}

UnpackResult lzmaWithinBound(const std::string& in, const std::string& out,
                             const UnpackLimits& limits) {
  const std::uint64_t packed = sizeOf(in);
  // out may not exist yet, so the space is asked of the folder that will hold it.
  const std::string folder = installpaths::parentOf(out);
  std::uint64_t declared = 0;
  if (unpackbound::lzmaDeclared(in, declared)) {
    UnpackResult refused = unpackbound::checkDeclared(declared, packed, folder, in);
    if (!refused.ok()) return refused;
  }
  return unpackbound::namedIfFull(
      LzmaUnpacker::unpack(in, out, unpackbound::limitsFor(packed, folder, limits)), declared,
      folder);
}

}  // namespace

InstallResult toInstallResult(const UnpackResult& unpacked) {
  if (unpacked.ok()) return InstallResult::done();
  return InstallResult::failed(InstallResult::Phase::Unpack,
                               std::string(phaseName(unpacked.phase)) + ": " + unpacked.cause,
                               unpacked.path);
}

InstallResult lzma(const std::string& in, const std::string& out, const UnpackLimits& limits,
                   LogFile& log) {
  log << "Unpack " << in << std::endl;
  UnpackResult unpacked = lzmaWithinBound(in, out, limits);
  // Only the cause is logged here; the unpack phase goes into the returned result's text.
  log << (unpacked.ok() ? std::string("Unpack successful") : unpacked.cause) << std::endl;
  return toInstallResult(unpacked);
}

InstallResult zip(const std::string& zip, const std::string& destDir, const UnpackLimits& limits,
                  LogFile& log, UnpackResult* unpacked) {
  log << "Unpack " << zip << std::endl;
  UnpackResult result = zipWithinBound(zip, destDir, limits);
  log << ZipUnpacker::logLine(result) << std::endl;
  // Copied on success and failure alike, because the installation's result keeps the unpack phase
  // only as text.
  if (unpacked) *unpacked = result;
  return toInstallResult(result);
}

}  // namespace itemunpack
