#pragma once

#include <string>

#include "install/InstallResult.h"

// What the unpacker's own checks leave to the installation: it skips entries
// it cannot place safely and lets a later entry replace an earlier one of
// the same target, both without failing. For an item that must arrive
// whole, every entry whose name has no ".." component and is not empty once
// its slashes are gone must be one the unpacker places (not skipped for its
// length or a zero byte), and no two entries may have the same target,
// spelled any way ("dot", "./dot", "Dot"; "a/b" and "a//b"; a directory
// "x/" and a file "x"), the letters' case counting as on a case-insensitive
// volume (macOS's default), where such entries land on one file. A
// failure result (phase Unpack) names the first entry that breaks this, or
// the archive when its directory cannot be read or lists no entry. Reads the
// archive's central directory only, as the unpacker reads it
// (readZipDirectory); any thread.
InstallResult checkArchiveEntries(const std::string& zipPath);
