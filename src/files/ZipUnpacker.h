#pragma once

#include <string>

#include "files/File.h"
#include "files/LogFile.h"
#include "files/UnpackLimits.h"
#include "files/UnpackResult.h"

class Platform;

// Extracts ZIP archives below a destination directory. Keeps no state; any
// thread may call it for distinct archives and destinations.
//
// The archive's central directory decides what is extracted; each entry's
// local header only locates its data. An archive is refused before anything
// is written when it is not a ZIP archive, its directory is broken, entries'
// data overlap, or the sum of its declared sizes exceeds the limit. Each
// file entry is checked while it is written: stored (0) or deflated (8)
// only, exactly its declared size, its CRC-32; it never writes more than
// its declared size.
//
// Directory entries (names ending in "/") are created with their parents.
// A file entry's directory must exist, made by an earlier directory entry:
// otherwise "Could not open destination file" ends the unpack. Entries whose
// names contain a ".." component, are empty or 512 bytes or longer are
// skipped; absolute names are taken relative to destDir. No write follows a
// symbolic link, and a file that replaces an existing one is put in place by
// a rename when complete (see ZipDestination). Entries made on Unix whose
// mode has execute bits keep them (mode & 0755); other files get the
// default mode.
//
// The first failure ends the unpack; the entries extracted before it stay.
class ZipUnpacker {
 public:
  // Creates destDir with its missing parents and extracts every entry of
  // the archive at zip into it, in directory order. Answers success, or the
  // first failure: Open (the archive is missing, cause "not found", or
  // cannot be opened), Format ("Not a ZIP archive", a broken structure,
  // overlapping entries, an unsupported method), Read, Verify (size or
  // CRC-32), Write (destination) or Limit. Logs nothing.
  static UnpackResult unpack(const std::string& zip, const std::string& destDir,
                             const UnpackLimits& limits);

  // The launcher's facade: logs "Unpack <zip>", then "Unpack successful"
  // only when unpack succeeded, otherwise one line naming the failure:
  // "<zip> not found" for a missing archive, otherwise "<cause>: <path>"
  // (for example "Not a ZIP archive: <zip>", "CRC-32 mismatch: <target>").
  // Uses the default limits. platform is not used.
  static void unpackFile(const File& zip, const File& destDir, Platform* platform, LogFile& log);

  // The line unpackFile logs for a result (without "Unpack <zip>").
  static std::string logLine(const UnpackResult& result);
};
