#include "install/ArchiveCheck.h"

#include <cstdint>
#include <vector>

#include "files/File.h"
#include "files/SHA256.h"
#include "files/ZipDirectory.h"
#include "files/ZipNames.h"
#include "files/ZipReader.h"

namespace {

// The unpacker's target of name below the destination, "" for names that
// cannot be placed at all (a ".." component, nothing once the slashes are
// gone): those are skipped by design and do not count. Spelled as the file
// system sees it, so that names for one place compare equal: empty and "."
// components dropped ("./a", "a//b", "a/./b", "a/" are "a", "a/b", "a/b",
// "a"), and ASCII letters in lower case, as a case-insensitive volume (the
// default on macOS) puts "Lib/a" and "lib/a" in one file.
std::string target(const std::string& name) {
  const std::string path = sanitizeFilePath(name, true);
  std::string placed;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part == "..") return "";
    if (part.empty() || part == ".") continue;
    if (!placed.empty()) placed += '/';
    placed += part;
  }
  for (char& c : placed) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return placed;
}

InstallResult unpackFailure(const std::string& cause, const std::string& path) {
  return InstallResult::failed(InstallResult::Phase::Unpack, cause, path);
}

// 64 bits of a target's SHA-256, never 0 (the mark of a free slot).
std::uint64_t digestOf(const std::string& placed) {
  SHA256 sha;
  sha.update(placed);
  const std::string hex = sha.final();
  std::uint64_t value = std::stoull(hex.substr(0, 16), nullptr, 16);
  return value == 0 ? 1 : value;
}

// The digests of the targets seen, in an open-addressing table kept at most
// half full: 16 to 32 bytes per target, where a set of the names would
// keep each name with a tree node.
class DigestSet {
 public:
  // Adds digest; false when it was there already.
  bool insert(std::uint64_t digest) {
    if (2 * (mCount + 1) > mSlots.size()) grow();
    for (std::size_t at = slotOf(digest);; at = (at + 1) & (mSlots.size() - 1)) {
      if (mSlots[at] == digest) return false;
      if (mSlots[at] == 0) {
        mSlots[at] = digest;
        ++mCount;
        return true;
      }
    }
  }

 private:
  std::size_t slotOf(std::uint64_t digest) const {
    return static_cast<std::size_t>(digest) & (mSlots.size() - 1);
  }
  void grow() {
    std::vector<std::uint64_t> old(mSlots.empty() ? 1024 : 2 * mSlots.size(), 0);
    old.swap(mSlots);
    mCount = 0;
    for (std::uint64_t digest : old) {
      if (digest != 0) insert(digest);
    }
  }

  std::vector<std::uint64_t> mSlots;
  std::size_t mCount = 0;
};

// Whether an entry before the index-th (counting from 0) has the target
// placed: the names behind equal digests are compared, so that two targets
// whose digests meet by chance are not taken for one.
bool placedBefore(ZipReader& reader, const std::string& zipPath, std::uint64_t index,
                  const std::string& placed) {
  std::uint64_t at = 0;
  bool found = false;
  walkZipDirectory(reader, zipPath, [&](const ZipEntry& earlier) {
    if (at++ >= index) return false;
    found = target(earlier.name) == placed;
    return !found;
  });
  return found;
}

}  // namespace

InstallResult checkArchiveEntries(const std::string& zipPath) {
  ZipReader reader;
  if (!reader.open(zipPath)) return unpackFailure("not a readable archive", zipPath);
  DigestSet targets;
  std::uint64_t index = 0;
  InstallResult result = InstallResult::done();
  UnpackResult read = walkZipDirectory(reader, zipPath, [&](const ZipEntry& entry) {
    const std::uint64_t at = index++;
    const std::string placed = target(entry.name);
    if (placed.empty()) return true;
    if (isUnsafeZipName(entry.name)) {
      result = unpackFailure("entry not unpacked", entry.name);
      return false;
    }
    if (!targets.insert(digestOf(placed)) && placedBefore(reader, zipPath, at, placed)) {
      result = unpackFailure("entry repeated", entry.name);
      return false;
    }
    return true;
  });
  if (!read.ok()) return unpackFailure("not a readable archive", zipPath);
  if (index == 0) return unpackFailure("archive without entries", zipPath);
  return result;
}
