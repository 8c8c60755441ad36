/*
 * Works out whether planned writes fit on their disks and words the refusal when they do not.
 * shortage() groups the needs by the device of each folder's nearest existing ancestor, then
 * compares each total with available(). isNotEnough() and sentenceIn() recognise a refusal by the
 * prefix that notEnough() puts first, so the three must share it.
 */
#include "files/DiskSpace.h"

#include <cerrno>

#include "files/Megabytes.h"
#include "osx/FileSystem.h"

namespace diskspace {

namespace {

constexpr const char* kPrefix = "Not enough disk space: ";

// The folder itself, or its nearest ancestor that exists ("." or "/" at
// the end).
std::string existingAncestor(std::string folder) {
  osx::FileSystem& fs = osx::FileSystem::current();
  while (!folder.empty() && folder != "/" && !fs.stat(folder).ok()) {
    std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // A slash at index 0 means the parent is the root, where substr would give an empty path:
    // "/a/b" becomes "/a", then "/".
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
  return folder.empty() ? "." : folder;
}

struct Volume {
  std::uint64_t device = 0;
  std::string folder;  // the first folder named on it
  std::uint64_t bytes = 0;
};

}  // namespace

std::string notEnough(std::uint64_t needed, std::uint64_t available, const std::string& folder) {
  return kPrefix + megabytesText(needed) + " needed, " + megabytesText(available) + " free in " +
         folder;
}

// Searching backwards from position 0 can match only at the very start.
bool isNotEnough(const std::string& text) { return text.rfind(kPrefix, 0) == 0; }

std::string sentenceIn(const std::string& text) {
  std::size_t at = text.find(kPrefix);
  return at == std::string::npos ? "" : text.substr(at);
}

bool isFull(int error) { return error == ENOSPC || error == EDQUOT; }

std::optional<std::uint64_t> available(const std::string& folder) {
  osx::FsSpace space = osx::FileSystem::current().freeSpace(existingAncestor(folder));
  if (!space.ok()) return std::nullopt;
  return space.available;
}

std::string shortage(const std::vector<Need>& needs) {
  std::vector<Volume> volumes;
  for (const Need& need : needs) {
    osx::FsInfo info = osx::FileSystem::current().stat(existingAncestor(need.folder));
    if (!info.ok()) continue;
    Volume* on = nullptr;
    for (Volume& v : volumes) {
      if (v.device == info.device) on = &v;
    }
    // The pointer is found afresh for each need, because a later emplace_back may move the
    // elements. Two needs of 10,000,000 bytes on one device total 24,000,000.
    if (!on) on = &volumes.emplace_back(Volume{info.device, need.folder, kMargin});
    on->bytes += need.bytes;
  }
  for (const Volume& v : volumes) {
    std::optional<std::uint64_t> free = available(v.folder);
    if (free && *free < v.bytes) return notEnough(v.bytes, *free, v.folder);
  }
  return "";
}

}  // namespace diskspace
