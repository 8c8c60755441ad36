/*
 * Keeps a process-wide table from a file's identity (device and id) to the state it had before its
 * sync. record() fills it and take() compares a later status with it, using up the entry. One
 * mutex guards the table, so both work from any thread.
 */
#include "files/SyncedFiles.h"

#include <cstdint>
#include <unordered_map>

#include "sync/Mutex.h"

namespace syncedfiles {
namespace {

struct Key {
  std::uint64_t device;
  std::uint64_t id;
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  std::size_t operator()(const Key& key) const {
    return std::hash<std::uint64_t>()(key.id * 0x9E3779B97F4A7C15ull ^ key.device);
  }
};

struct Seen {
  std::int64_t size;
  unsigned mode;
  std::int64_t modificationNs;
  std::int64_t statusChangeNs;
  bool operator==(const Seen&) const = default;
};

struct Records {
  fw::Mutex mutex;
  std::unordered_map<Key, Seen, KeyHash> seen GUARDED_BY(mutex);
};

// Never destroyed: a worker may record while the process ends.
Records& records() {
  static Records* const shared = new Records;
  return *shared;
}

Seen seenOf(const osx::FsInfo& info) {
  return Seen{info.size, info.mode, info.modificationNs, info.statusChangeNs};
}

}  // namespace

void record(const osx::FsInfo& info) {
  if (!info.ok() || info.type != osx::FsInfo::Regular) return;
  Records& r = records();
  fw::MutexLock hold(r.mutex);
  const Key key{info.device, info.id};
  auto found = r.seen.find(key);
  if (found != r.seen.end()) {
    // A known file is updated even when the table is full, so no outdated state stays behind; only
    // new files are turned away.
    found->second = seenOf(info);
  } else if (r.seen.size() < kMaxRecords) {
    r.seen.emplace(key, seenOf(info));
  }
}

bool take(const osx::FsInfo& info) {
  if (!info.ok() || info.type != osx::FsInfo::Regular) return false;
  Records& r = records();
  fw::MutexLock hold(r.mutex);
  auto found = r.seen.find(Key{info.device, info.id});
  if (found == r.seen.end()) return false;
  const bool same = found->second == seenOf(info);
  // Erased on a mismatch too: the file has changed, so the old state is of no more use. The
  // comparison comes first because erasing invalidates found.
  r.seen.erase(found);
  return same;
}

void forget() {
  Records& r = records();
  fw::MutexLock hold(r.mutex);
  r.seen.clear();
}

}  // namespace syncedfiles
