#pragma once

#include "files/File.h"
#include "files/LogFile.h"

class Platform;

// Extracts ZIP archives below a destination directory and reports every
// step in the native log. Keeps no state; any thread may call it for
// distinct archives and destinations.
class ZipUnpacker {
 public:
  // Creates destDir with its missing parents and extracts every entry of
  // zip into it, in archive order, logging "Unpack <zip>" first and
  // "Unpack successful" when every entry was extracted. The first failure
  // is logged and ends the unpack; the entries extracted before it stay.
  //
  // Directory entries (names ending in "/") are created with their parents.
  // A file entry is written to a temporary file beside its target and
  // renamed over the target only when it is complete and its checksum
  // matches, so a running program can be replaced and a failed entry leaves
  // the previous file untouched. A file entry's directory must exist, made
  // by an earlier directory entry: otherwise "Could not open destination
  // file: <target>" ends the unpack. Entries whose names contain a ".."
  // component, are empty or too long for the 512-byte name buffer are
  // skipped; absolute names are taken relative to destDir. No permission
  // bits are set. platform is not used.
  static void unpackFile(const File& zip, const File& destDir, Platform* platform, LogFile& log);
};
