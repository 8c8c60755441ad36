#pragma once

#include <string>

#include "install/InstallResult.h"

// Compares an unpacked folder with the ZIP archive it came from: every file
// entry the unpacker places (names without a ".." component, not empty once
// their slashes are gone) must be a plain file of the entry's uncompressed
// size, every directory entry a folder. A failure result (phase Unpack)
// names the first entry that is missing or of another size, or the archive
// when it cannot be read. Reads the archive's central directory only; any
// thread, distinct arguments.
InstallResult checkUnpackedArchive(const std::string& zipPath, const std::string& root);
