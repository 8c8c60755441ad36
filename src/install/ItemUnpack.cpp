/*
 * Runs an unpacker between two log lines and converts its result to the installation's type. Both
 * functions wait for the unpacker to finish and pass its failure on through toInstallResult.
 */
#include "install/ItemUnpack.h"

#include "files/LogFile.h"
#include "files/LzmaUnpacker.h"
#include "files/ZipUnpacker.h"

namespace itemunpack {

InstallResult toInstallResult(const UnpackResult& unpacked) {
  if (unpacked.ok()) return InstallResult::done();
  // The unpacker's own phase moves into the cause, since the installation's phase is Unpack for
  // each such failure.
  return InstallResult::failed(InstallResult::Phase::Unpack,
                               std::string(phaseName(unpacked.phase)) + ": " + unpacked.cause,
                               unpacked.path);
}

InstallResult lzma(const std::string& in, const std::string& out, const UnpackLimits& limits,
                   LogFile& log) {
  log << "Unpack " << in << std::endl;
  UnpackResult unpacked = LzmaUnpacker::unpack(in, out, limits);
  // The log gets the bare cause; the phase in front of it appears only in the answered result.
  log << (unpacked.ok() ? std::string("Unpack successful") : unpacked.cause) << std::endl;
  return toInstallResult(unpacked);
}

InstallResult zip(const std::string& zip, const std::string& destDir, const UnpackLimits& limits,
                  LogFile& log, UnpackResult* unpacked) {
  log << "Unpack " << zip << std::endl;
  UnpackResult result = ZipUnpacker::unpack(zip, destDir, limits);
  log << ZipUnpacker::logLine(result) << std::endl;
  // The caller's copy is filled on success and on failure alike.
  if (unpacked) *unpacked = result;
  return toInstallResult(result);
}

}  // namespace itemunpack
