#pragma once

#include <string>

// Makes a staged tree durable before it is swapped in: every regular file
// under path (or path itself) is opened without following links and synced,
// every folder synced after what it holds; links are not followed (their
// folder's sync covers them). The unpackers start each file's write-back as
// they close it (osx::FileSystem::startWriteBack), so this mostly waits for
// writes already under way, and touches only the tree's own files: unlike a
// sync of the whole file system it never waits for other programs' writes.
// A file this process synced already and that has not changed since (the
// streamed unpack syncs each file while the download goes on: SyncAhead,
// files/SyncedFiles) is not synced again; its folder still is.
// Answers the errno of a call that failed (0 when everything is on disk);
// no further syncs start after a failure. The tree is walked on the calling
// thread, then synced by it and up to three helper threads it starts and
// joins before answering, all through osx::FileSystem::current() as it is
// at the call. Not safe against another process changing the tree
// meanwhile.
namespace treesync {

int syncTree(const std::string& path);

}  // namespace treesync
