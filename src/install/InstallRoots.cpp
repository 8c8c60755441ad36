#include "install/InstallRoots.h"

#include <cerrno>
#include <cstddef>

#include "install/FileTree.h"
#include "install/InstallPaths.h"
#include "osx/FileSystem.h"

namespace {

// The components of an absolute path; false for a relative one, control
// characters, or an empty, "." or ".." component.
bool components(const std::string& path, std::vector<std::string>& out, std::string& why) {
  out.clear();
  if (path.empty() || path[0] != '/') {
    why = "not an absolute path";
    return false;
  }
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f) {
      why = "a control character in the path";
      return false;
    }
  }
  std::size_t start = 1;
  while (path.size() > 1 && start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string piece = path.substr(start, end - start);
    if (piece.empty() || piece == "." || piece == "..") {
      why = piece.empty() ? "an empty path component" : "a \"" + piece + "\" component";
      return false;
    }
    out.push_back(piece);
    start = end + 1;
  }
  return true;
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

InstallRoots::InstallRoots(const std::vector<std::string>& roots) {
  for (const std::string& given : roots) {
    std::string root = withoutTrailingSlashes(given);
    std::vector<std::string> pieces;
    std::string why;
    if (components(root, pieces, why) && !pieces.empty()) mRoots.push_back(root);
  }
}

InstallRoots InstallRoots::of(const install::Places& places) {
  const std::string& appDir = places.appDir;
  // An application directory that is no bundle's Contents folder (a test's
  // folder, say) is its own root: the folder above it may be anything.
  bool inBundle = installpaths::nameOf(appDir) == "Contents";
  return InstallRoots(
      {inBundle ? installpaths::parentOf(appDir) : appDir, places.dataDir, places.runtimes});
}

std::string InstallRoots::refusal(const std::string& path) const {
  std::vector<std::string> pieces;
  std::string why;
  if (!components(path, pieces, why)) return why;
  const std::string* within = nullptr;
  for (const std::string& root : mRoots) {
    if (path == root) return "one of the installation's own folders";
    // The innermost root that holds path: each root is trusted as given.
    bool holds = path.compare(0, root.size() + 1, root + "/") == 0;
    if (holds && (!within || root.size() > within->size())) within = &root;
  }
  if (!within) return "outside the installation";
  // The folders between the root and the last component.
  osx::FileSystem& fs = osx::FileSystem::current();
  std::string folder = *within;
  std::size_t last = path.rfind('/');
  while (folder.size() < last) {
    std::size_t next = path.find('/', folder.size() + 1);
    folder = path.substr(0, next);
    osx::FsInfo info = fs.linkStatus(folder);
    if (info.error == ENOENT) return "";  // nothing is below a missing folder
    if (!info.ok()) return "not checked (" + filetree::errorText(info.error) + "): " + folder;
    if (info.type == osx::FsInfo::Link) return "reached through the link " + folder;
    if (info.type != osx::FsInfo::Directory) return "reached through the non-folder " + folder;
  }
  return "";
}
