#include "install/StreamedUnpack.h"

#include <string>

#include "install/FileTree.h"
#include "install/InstallPaths.h"
#include "osx/FileSystem.h"

namespace streamedunpack {
namespace {

// True when handed is the unpack of download into staged, and the download
// is still the file of the size it had when its digests matched.
bool proves(const std::optional<download::ConsumedBody>& handed, const std::string& download,
            const std::string& staged) {
  if (handed && handed->perFile) return handed->download == download && handed->made == staged;
  return handed && handed->download == download && handed->made == staged &&
         sizeOf(download) == static_cast<long long>(handed->size);
}

}  // namespace

// The size of the plain file at path, or -1.
long long sizeOf(const std::string& path) {
  osx::FsInfo info = osx::FileSystem::current().stat(path);
  // A folder gives -1 too, so record() refuses it and takeRecord() never matches it.
  return info.ok() && info.type == osx::FsInfo::Regular ? static_cast<long long>(info.size) : -1;
}

Staging packageStaging(const std::string& appDir) {
  return Staging(installpaths::parentOf(filetree::absolute(appDir)) + "/package");
}

bool adopt(const std::optional<download::ConsumedBody>& handed, const std::string& download,
           const std::string& staged) {
  return proves(handed, download, staged) &&
         osx::FileSystem::current().linkStatus(staged).type == osx::FsInfo::Directory;
}

bool adoptFile(const std::optional<download::ConsumedBody>& handed, const std::string& download,
               const std::string& staged) {
  return proves(handed, download, staged) &&
         osx::FileSystem::current().linkStatus(staged).type == osx::FsInfo::Regular;
}

}  // namespace streamedunpack
