#include "install/ArchiveCheck.h"

#include <set>
#include <vector>

#include "files/File.h"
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

InstallResult checkEntry(const ZipEntry& entry, std::set<std::string>& targets) {
  std::string placed = target(entry.name);
  if (placed.empty()) return InstallResult::done();
  if (isUnsafeZipName(entry.name)) return unpackFailure("entry not unpacked", entry.name);
  if (!targets.insert(placed).second) return unpackFailure("entry repeated", entry.name);
  return InstallResult::done();
}

}  // namespace

InstallResult checkArchiveEntries(const std::string& zipPath) {
  ZipReader reader;
  std::vector<ZipEntry> entries;
  if (!reader.open(zipPath) || !readZipDirectory(reader, zipPath, entries).ok())
    return unpackFailure("not a readable archive", zipPath);
  if (entries.empty()) return unpackFailure("archive without entries", zipPath);
  std::set<std::string> targets;
  for (const ZipEntry& entry : entries) {
    InstallResult result = checkEntry(entry, targets);
    if (!result.ok()) return result;
  }
  return InstallResult::done();
}
