#include "install/TreeSync.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "files/SyncedFiles.h"
#include "osx/FileSystem.h"

namespace treesync {
namespace {

// At most this many threads sync at once: each sync mostly waits for the
// disk (data already under way, a cache flush), so a few in parallel
// divide the wait of a tree of many small files.
constexpr std::size_t kThreads = 4;
// Fewer entries than this per thread are synced on the calling thread alone.
constexpr std::size_t kEntriesPerThread = 16;

struct Entry {
  std::string path;
  bool folder;
};

// Collects path and everything under it, each folder after what it holds;
// links and other kinds are left out (their folder's sync covers them), and
// so is a file this process synced since it last changed (syncedfiles).
int collect(const std::string& path, std::vector<Entry>& entries) {
  osx::FsInfo info = osx::FileSystem::current().linkStatus(path);
  if (!info.ok()) return info.error;
  if (info.type == osx::FsInfo::Regular) {
    if (!syncedfiles::take(info)) entries.push_back({path, false});
    return 0;
  }
  if (info.type != osx::FsInfo::Directory) return 0;
  osx::FsListing listing = osx::FileSystem::current().list(path);
  if (!listing.ok()) return listing.error;
  for (const std::string& name : listing.names) {
    if (int error = collect(path + "/" + name, entries)) return error;
  }
  entries.push_back({path, true});
  return 0;
}

int syncEntry(osx::FileSystem& fs, const Entry& entry) {
  if (entry.folder) return fs.syncDirectory(entry.path).error;
  osx::FsHandle handle = fs.open(entry.path, osx::kFsRead | osx::kFsNoFollow, 0);
  if (!handle.ok()) return handle.error ? handle.error : EIO;
  int error = fs.sync(handle.fd).error;
  int closed = fs.close(handle.fd).error;
  return error ? error : closed;
}

// Syncs the entries from a shared index on; the first error stops everyone.
void syncFrom(osx::FileSystem& fs, const std::vector<Entry>& entries,
              std::atomic<std::size_t>& next, std::atomic<int>& failed) {
  for (std::size_t i = next++; i < entries.size() && failed.load() == 0; i = next++) {
    if (int error = syncEntry(fs, entries[i])) {
      int none = 0;
      failed.compare_exchange_strong(none, error);
    }
  }
}

}  // namespace

int syncTree(const std::string& path) {
  std::vector<Entry> entries;
  if (int error = collect(path, entries)) return error;
  osx::FileSystem& fs = osx::FileSystem::current();
  std::atomic<std::size_t> next{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> helpers;
  std::size_t wanted = std::min(kThreads, entries.size() / kEntriesPerThread + 1) - 1;
  for (std::size_t n = 0; n < wanted; ++n) {
    try {
      helpers.emplace_back([&] { syncFrom(fs, entries, next, failed); });
    } catch (const std::system_error&) {
      break;  // fewer helpers: the calling thread does the rest
    }
  }
  syncFrom(fs, entries, next, failed);
  for (std::thread& helper : helpers) helper.join();
  return failed.load();
}

}  // namespace treesync
