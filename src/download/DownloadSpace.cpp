/*
 * Builds the list of folders and byte counts a download needs and lets diskspace judge it. Both
 * methods start from needsOf(), which looks at the partial on disk at each call, so the answer
 * follows what is there now.
 */
#include "download/DownloadSpace.h"

#include <algorithm>
#include <vector>

#include "osx/FileSystem.h"

namespace download {

namespace {

std::vector<diskspace::Need> needsOf(const DownloadSpace& space) {
  const std::size_t slash = space.partialPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : space.partialPath.substr(0, slash);
  std::uint64_t rest = space.fileBytes;
  osx::FsInfo kept = osx::FileSystem::current().stat(space.partialPath);
  if (kept.ok() && kept.type == osx::FsInfo::Regular && kept.size > 0) {
    // The min keeps the unsigned subtraction from wrapping: with size 0 (unknown) and 500 bytes
    // kept, rest stays 0.
    rest -= std::min(rest, static_cast<std::uint64_t>(kept.size));
  }
  std::vector<diskspace::Need> needs{{folder.empty() ? "/" : folder, rest}};
  if (space.unpacked) needs.push_back(*space.unpacked);
  return needs;
}

}  // namespace

std::string DownloadSpace::shortage() const { return diskspace::shortage(needsOf(*this)); }

std::string DownloadSpace::afterFull() const {
  std::string text = shortage();
  if (!text.empty()) return text;
  // Counts the whole file, as no kept bytes are left to subtract.
  std::uint64_t needed = diskspace::kMargin + fileBytes + (unpacked ? unpacked->bytes : 0);
  const std::string folder = needsOf(*this).front().folder;
  return diskspace::notEnough(needed, diskspace::available(folder).value_or(0), folder);
}

}  // namespace download
