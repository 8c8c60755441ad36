#include "install/ItemChecks.h"

#include <sstream>

#include "files/File.h"
#include "install/FileTree.h"
#include "install/InstallPaths.h"
#include "osx/FileSystem.h"

namespace itemchecks {
namespace {

osx::FileSystem& fs() { return osx::FileSystem::current(); }

InstallResult refused(const std::string& cause, const std::string& path) {
  return InstallResult::failed(InstallResult::Phase::Verify, cause, path);
}

void collectSizes(const std::string& root, const std::string& rel, std::string& out) {
  std::string dir = rel.empty() ? root : root + "/" + rel;
  osx::FsListing listing = fs().list(dir);
  for (const auto& name : listing.names) {
    std::string child = rel.empty() ? name : rel + "/" + name;
    if (rel.empty() && name.rfind(installpaths::nameOf(installpaths::sizeRecord("")), 0) == 0) {
      continue;  // the record itself
    }
    osx::FsInfo info = fs().linkStatus(root + "/" + child);
    if (info.type == osx::FsInfo::Directory) collectSizes(root, child, out);
    if (info.type == osx::FsInfo::Regular && child.find('\n') == std::string::npos) {
      out += std::to_string(info.size) + "\t" + child + "\n";
    }
  }
}

}  // namespace

InstallResult runtime(const std::string& home, const std::string& libraryPath) {
  std::string library = home + "/" + libraryPath;
  osx::FsInfo info = fs().linkStatus(library);
  if (!info.ok())
    return refused("no launch library (" + filetree::errorText(info.error) + ")", library);
  if (info.type != osx::FsInfo::Regular) return refused("launch library is not a file", library);
  if (info.size <= 0) return refused("launch library is empty", library);
  return InstallResult::done();
}

InstallResult jar(const std::string& path, std::int64_t expectedSize,
                  const std::string& expectedDigest) {
  osx::FsInfo info = fs().linkStatus(path);
  if (!info.ok()) return refused("no jar (" + filetree::errorText(info.error) + ")", path);
  if (info.type != osx::FsInfo::Regular) return refused("jar is not a file", path);
  if (info.size <= 0) return refused("jar is empty", path);
  if (expectedSize >= 0 && info.size != expectedSize) {
    return refused(
        "jar has " + std::to_string(info.size) + " bytes, expected " + std::to_string(expectedSize),
        path);
  }
  if (!expectedDigest.empty()) {
    std::string digest = File(path).getSHA1();
    if (digest != expectedDigest)
      return refused("jar digest " + digest + " is not " + expectedDigest, path);
  }
  return InstallResult::done();
}

InstallResult programs(const std::string& root, const std::vector<std::string>& programs) {
  for (const std::string& rel : programs) {
    std::string path = root + "/" + rel;
    osx::FsInfo info = fs().linkStatus(path);
    if (info.type != osx::FsInfo::Regular) return refused("program missing", path);
    if ((info.mode & 0100) == 0) return refused("program not executable", path);
  }
  return InstallResult::done();
}

int recordSizes(const std::string& home) {
  std::string text;
  collectSizes(home, "", text);
  // Not synced: a record lost to a power loss only makes the check at
  // start lenient (a home without a record passes on its library).
  return filetree::writeDurably(installpaths::sizeRecord(home), text, false);
}

InstallResult recordedSizes(const std::string& home, const std::string& libraryPath) {
  InstallResult library = runtime(home, libraryPath);
  if (!library.ok()) return library;
  std::string text;
  if (filetree::readAll(installpaths::sizeRecord(home), text) != 0) return InstallResult::done();
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string path = home + "/" + line.substr(tab + 1);
    osx::FsInfo info = fs().linkStatus(path);
    if (info.type != osx::FsInfo::Regular) return refused("runtime file missing", path);
    if (std::to_string(info.size) != line.substr(0, tab)) {
      return refused("runtime file changed size", path);
    }
  }
  return InstallResult::done();
}

}  // namespace itemchecks
