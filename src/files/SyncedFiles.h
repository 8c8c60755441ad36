#pragma once

#include "osx/FileSystem.h"

// The files this process synced, each as it stood just before its sync
// (its file system, inode, size, mode and both change times), so that a
// later sync of a whole tree (install/TreeSync) may leave out a file that
// has not changed since: its data and mode are on disk already. A file
// changed in any way after that (written, truncated, its mode set, renamed
// itself) no longer matches its record and is synced again.
//
// A record serves one later sync: take() removes it. At most kMaxRecords
// are kept; past that, files are simply not recorded (and synced again).
// Not safe against another process changing a file in the same clock tick
// without changing its size or mode; the installation's staging folders are
// this process's own. Process-wide; safe from any thread.
namespace syncedfiles {

constexpr std::size_t kMaxRecords = 16384;

// Remembers info (what fileStatus answered of a file before a sync that then
// succeeded); regular files only.
void record(const osx::FsInfo& info);
// True when info (a linkStatus) matches a record, which is then dropped.
bool take(const osx::FsInfo& info);
// Drops every record (for tests).
void forget();

}  // namespace syncedfiles
