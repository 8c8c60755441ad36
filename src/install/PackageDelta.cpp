#include "install/PackageDelta.h"

#include <algorithm>

#include "files/SHA256.h"
#include "osx/FileSystem.h"

namespace packagedelta {

namespace {

// What the installed file at path is against entry and its record.
enum class Installed { Same, Different, Damaged };

Installed installedState(const package_index::Entry& entry, const package_index::Entry* record,
                         const std::string& path) {
  // A record of another file than the new one: the file changed.
  if (record && record->sha256 != entry.sha256) return Installed::Different;
  osx::FsInfo info = osx::FileSystem::current().linkStatus(path);
  if (info.type != osx::FsInfo::Regular) {
    return record ? Installed::Damaged : Installed::Different;
  }
  const auto size = static_cast<std::uint64_t>(info.size);
  if (record && size == record->size && size == entry.size) return Installed::Same;
  // No record, or one the file no longer matches in size: only its digest
  // tells.
  if (size == entry.size && fileSha256(path) == entry.sha256) return Installed::Same;
  return record ? Installed::Damaged : Installed::Different;
}

}  // namespace

std::string fileSha256(const std::string& path) {
  osx::FileSystem& fs = osx::FileSystem::current();
  osx::FsHandle file = fs.open(path, osx::kFsRead | osx::kFsNoFollow, 0);
  if (!file.ok()) return "";
  SHA256 sha;
  // One buffer per thread for every file: a runtime has tens of thousands
  // of small files, and a fresh megabyte for each cost more than their bytes.
  thread_local std::vector<char> buffer(1 << 20);
  bool failed = false;
  for (;;) {
    osx::FsSize n = fs.read(file.fd, buffer.data(), buffer.size());
    if (!n.ok()) failed = true;
    if (!n.ok() || n.size == 0) break;
    sha.update(buffer.data(), n.size);
  }
  fs.close(file.fd);
  return failed ? "" : sha.final();
}

Delta compare(const package_index::Index& index, const package_index::Index& kept,
              const std::string& installedApp) {
  Delta delta;
  for (std::size_t i = 0; i < index.entries.size(); ++i) {
    const package_index::Entry& entry = index.entries[i];
    if (entry.isDirectory) continue;
    switch (installedState(entry, kept.file(entry.path), installedApp + "/" + entry.path)) {
      case Installed::Same:
        delta.reused.push_back(i);
        break;
      case Installed::Different:
        delta.fetched.push_back(i);
        delta.fetchedBytes += entry.length;
        break;
      case Installed::Damaged:
        if (delta.damaged.empty())
          delta.damaged = "the installed file " + entry.path + " does not match its record";
        delta.fetched.push_back(i);
        delta.fetchedBytes += entry.length;
        break;
    }
  }
  return delta;
}

std::vector<Range> ranges(const package_index::Index& index,
                          const std::vector<std::size_t>& fetched) {
  std::vector<std::size_t> order = fetched;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return index.entries[a].offset < index.entries[b].offset;
  });
  std::vector<Range> result;
  for (std::size_t i : order) {
    const package_index::Entry& entry = index.entries[i];
    if (entry.length == 0) continue;
    const std::uint64_t last = entry.offset + entry.length - 1;
    if (!result.empty() && result.back().last + 1 == entry.offset) {
      result.back().last = last;
    } else {
      result.push_back(Range{entry.offset, last, {}});
    }
    result.back().entries.push_back(i);
  }
  return result;
}

unsigned unpackedMode(const package_index::Entry& entry) {
  if (entry.isDirectory) return 0755;
  return (entry.mode & 0111) != 0 ? entry.mode & 0755 : 0644;
}

}  // namespace packagedelta
