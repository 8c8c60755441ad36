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

// The full check of a runtime: the launch library is there and every file in
// the size record still has its size, reached through real folders only (no
// link is followed). A home without a record passes when its library is
// there; so does one whose record is not one (a link, too large, a line
// that is not "<size>\t<clean relative name>"), after the record is moved
// aside with a line in log (the system log when null): such a record says
// nothing about the files, and a runtime that then fails to start is
// repaired through the record of start failures.
InstallResult recordedSizes(const std::string& home, const std::string& libraryPath,
                            LogFile* log = nullptr);

// The check of every start: as recordedSizes, but of the record's files only
// the start files (isStartFile) are looked at, so that its cost does not grow
// with the runtime's file count. The record is read and judged whole as
// recordedSizes does, and the start files' lines of a record found whole are
// kept in the file memo (written whole, not synced; none when memo is "")
// with home and the record's identity (device, id, size and times), so that
// the starts that follow, while the record is that very file unchanged, read
// the memo instead of the record. A memo for another home or record, or
// that is not one, is not used (and replaced).
InstallResult startSizes(const std::string& home, const std::string& libraryPath,
                         const std::string& memo, LogFile* log = nullptr);

// recordedSizes for a check that runs beside the start without the
// installation lock: a record that is not one passes and is left where it
// is (the start under the lock sets it aside); nothing is logged. With only
// (relative to home) just the record's entries of that name or below it are
// looked at, besides the launch library.
InstallResult everySizeQuietly(const std::string& home, const std::string& libraryPath,
                               const std::string& only = "");

// Whether the file name (relative to a runtime home) is one without which the
// machine cannot be made or cannot load its classes: the launch library
// (libraryPath), lib/server/libjvm.so (or .dylib), lib/modules and the class
// data sharing archives lib/server/classes.jsa and classes_nocoops.jsa.
bool isStartFile(const std::string& name, const std::string& libraryPath);

}  // namespace itemchecks
