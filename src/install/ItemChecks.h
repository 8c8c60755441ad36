#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "install/InstallResult.h"

class LogFile;

// Checks of staged and installed items, on osx::FileSystem::current(). Each
// answers a failure result (phase Verify) naming the first problem found.
namespace itemchecks {

// A runtime home holds its launch library (libraryPath relative to home) as a
// plain, non-empty file.
InstallResult runtime(const std::string& home, const std::string& libraryPath);

// A jar is a plain file, not empty, of expectedSize when that is known
// (>= 0), with the SHA-1 expectedDigest and the SHA-256 expectedSha256 when
// they are given (hex, either case). The file is read once for both digests.
InstallResult jar(const std::string& path, std::int64_t expectedSize,
                  const std::string& expectedDigest, const std::string& expectedSha256 = "");

// Each of programs (relative to root) is a plain file with its owner's
// execute bit set.
InstallResult programs(const std::string& root, const std::vector<std::string>& programs);

// Writes the sizes of every plain file below home (links are not followed;
// a name recordSizes' reader would refuse is left out) to the home's size
// record, lines "<size>\t<name relative to home>"; errno of the failure, 0
// on success.
int recordSizes(const std::string& home);

// The cheap check at start: the launch library is there and every file in the
// size record still has its size, reached through real folders only (no
// link is followed). A home without a record passes when its library is
// there; so does one whose record is not one (a link, too large, a line
// that is not "<size>\t<clean relative name>"), after the record is moved
// aside with a line in log (the system log when null): such a record says
// nothing about the files, and a runtime that then fails to start is
// repaired through the record of start failures.
InstallResult recordedSizes(const std::string& home, const std::string& libraryPath,
                            LogFile* log = nullptr);

}  // namespace itemchecks
