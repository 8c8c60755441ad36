#pragma once

#include <string>

#include "files/UnpackLimits.h"
#include "files/UnpackResult.h"
#include "install/InstallResult.h"

class LogFile;

// The unpack step of an installation: runs the unpacker, writes the lines
// the platform's unpack facades write ("Unpack <input>", then "Unpack
// successful" or the line naming the failure) and answers the unpacker's
// result as the installation's. Any thread, distinct files; log is written
// from the calling thread only.
namespace itemunpack {

// A failed unpack as an installation result (phase Unpack): the cause is
// "<unpack phase>: <unpack cause>" (for example "Verify: CRC-32 mismatch"),
// the path the unpacker's. A success is done().
InstallResult toInstallResult(const UnpackResult& unpacked);

// Both unpacks first check what the input declares (the LZMA header's size,
// the sum of the ZIP directory's sizes) against the free space of the
// destination's file system and unpackbound::kMaxRatio times the input's
// size, and refuse it before anything is written (Limit, "Not enough disk
// space: ..." for the first); the unpacker then writes within limits
// lowered to the same bounds (unpackbound::limitsFor). A write that fails
// on a disk that filled meanwhile says "Not enough disk space: ..." too.

// LzmaUnpacker::unpack of in into out within limits; a failure leaves no out.
InstallResult lzma(const std::string& in, const std::string& out, const UnpackLimits& limits,
                   LogFile& log);

// ZipUnpacker::unpack of zip below destDir within limits; a failure may leave
// the entries extracted before it. unpacked, when given, receives the
// unpacker's own result.
InstallResult zip(const std::string& zip, const std::string& destDir, const UnpackLimits& limits,
                  LogFile& log, UnpackResult* unpacked = nullptr);

}  // namespace itemunpack
