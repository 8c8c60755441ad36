#include "install/ArchiveCheck.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <set>

#include "files/File.h"
#include "files/ZipNames.h"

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

InstallResult checkEntry(unzFile archive, std::set<std::string>& targets) {
  unz_file_info64 info;
  char name[4096];
  if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
    return unpackFailure("entry unreadable", "");
  std::string entry(name, std::min<std::size_t>(info.size_filename, sizeof name - 1));
  if (entry.size() != info.size_filename) return unpackFailure("entry not unpacked", entry);
  std::string placed = target(entry);
  if (placed.empty()) return InstallResult::done();
  if (isUnsafeZipName(entry)) return unpackFailure("entry not unpacked", entry);
  if (!targets.insert(placed).second) return unpackFailure("entry repeated", entry);
  return InstallResult::done();
}

}  // namespace

InstallResult checkArchiveEntries(const std::string& zipPath) {
  unzFile archive = unzOpen64(zipPath.c_str());
  if (!archive) return unpackFailure("not a readable archive", zipPath);
  std::set<std::string> targets;
  InstallResult result = InstallResult::done();
  int step = unzGoToFirstFile(archive);
  if (step != UNZ_OK) result = unpackFailure("archive without entries", zipPath);
  while (result.ok() && step == UNZ_OK) {
    result = checkEntry(archive, targets);
    step = unzGoToNextFile(archive);
  }
  if (result.ok() && step != UNZ_END_OF_LIST_OF_FILE) {
    result = unpackFailure("archive directory damaged", zipPath);
  }
  unzClose(archive);
  if (!result.ok() && result.path.empty()) result.path = zipPath;
  return result;
}
