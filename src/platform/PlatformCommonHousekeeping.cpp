// PlatformCommon's housekeeping of the runtime directories, the unpack
// operations and the release of the progress window.
#include <vector>

#include "files/FindFilesPatternsOSX.h"
#include "files/LzmaUnpacker.h"
#include "files/StringUtilities.h"
#include "files/ZipUnpacker.h"
#include "osx/FileSystem.h"
#include "platform/PlatformCommon.h"

namespace {

void removeAll(const std::vector<File>& entries) {
  for (const File& entry : entries) entry.remove();
}

// The path "a/b/c" gives "c". A path that splits into no pieces gives an empty string, because
// back() on an empty vector is undefined.
std::string lastPathPiece(const File& file) {
  std::vector<std::string> pieces = StringUtilities::split(file.getPath(), '/');
  return pieces.empty() ? "" : pieces.back();
}

// True when no folder of dir below base (the application directory) is a
// link: housekeeping never empties a folder it reaches through one (the
// start-up recovery replaces such a runtime folder by a real one). Logs a
// refusal.
bool reachedWithoutLinks(const std::string& base, const File& dir, LogFile& log) {
  const std::string& whole = dir.getPath();
  if (whole.compare(0, base.size() + 1, base + "/") != 0) return true;
  for (std::size_t end = whole.find('/', base.size() + 1);; end = whole.find('/', end + 1)) {
    std::string path = whole.substr(0, end);
    if (osx::FileSystem::current().linkStatus(path).type == osx::FsInfo::Link) {
      log << "Not cleaning " << dir.getPath() << ": " << path << " is a link" << std::endl;
      return false;
    }
    if (end == std::string::npos) return true;
  }
}

}  // namespace

void PlatformCommon::clearTmpFiles(const install::Places& places) {
  File dir = getJavaDir(false, places.x64, places.appDir);
  if (!reachedWithoutLinks(places.appDir, dir, mLog)) return;
  std::vector<File> list;
  dir.findFiles(File::Directories, FindFilesPatterns::mFilesSuffixedWith_tmp, false, list);
  removeAll(list);
  list.clear();
  dir.findFiles(File::Files, FindFilesPatterns::mFilesContainingTmp, false, list);
  removeAll(list);
}

void PlatformCommon::clearOldJREs(const std::string& keep, const install::Places& places) {
  File dir = getJavaDir(places.useJdk, places.x64, places.appDir);
  if (!reachedWithoutLinks(places.appDir, dir, mLog)) return;
  std::vector<File> list;
  dir.findFiles(File::Directories, FindFilesPatterns::mAllFiles, false, list);
  for (const File& runtime : list) {
    std::string name = lastPathPiece(runtime);
    if (name == keep) continue;
    mLog << name << " does not match " << keep << std::endl;
    runtime.remove();
  }
}

void PlatformCommon::unpackLZMA(const std::string& in, const std::string& out) {
  LzmaUnpacker::unpackFile(File(in), File(out), mLog);
}

void PlatformCommon::unpackZip(const std::string& zip, const std::string& destDir) {
  ZipUnpacker::unpackFile(File(zip), File(destDir), this, mLog);
}

// Gives up this object's share only; the window lives on while another shared_ptr holds it.
// Calling this again is harmless.
void PlatformCommon::closeWindow() { mWindow.reset(); }

InstallResult PlatformCommon::unpackUpdater(const File& /*download*/,
                                            const platform::PackageTarget& /*target*/,
                                            install::Progress& /*progress*/) {
  return InstallResult::done();
}
