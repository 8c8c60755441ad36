// PlatformCommon's housekeeping of the runtime directories, the unpack
// operations and the release of the progress window.
#include <vector>

#include "entry/Settings.h"
#include "files/FindFilesPatternsOSX.h"
#include "files/LzmaUnpacker.h"
#include "files/StringUtilities.h"
#include "files/ZipUnpacker.h"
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

}  // namespace

// Directories and plain files are matched by different patterns, so each kind has its own search
// and removal.
void PlatformCommon::clearTmpFiles(Settings& settings) {
  File dir = getJavaDir(false, settings.x64, ".");
  std::vector<File> list;
  dir.findFiles(File::Directories, FindFilesPatterns::mFilesSuffixedWith_tmp, false, list);
  removeAll(list);
  // Emptied so that the directories just removed are not handed to removeAll a second time.
  list.clear();
  dir.findFiles(File::Files, FindFilesPatterns::mFilesContainingTmp, false, list);
  removeAll(list);
}

// Names are compared exactly: with keep "17.0.2", an entry "17.0.2-b1" is removed. An empty keep
// protects no named directory.
void PlatformCommon::clearOldJREs(const std::string& keep, Settings& settings) {
  File dir = getJavaDir(settings.useJdk, settings.x64, ".");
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

// Does nothing by default; PlatformOSX overrides it with the package installation.
void PlatformCommon::unpackUpdater(const File& /*download*/, Settings& /*settings*/,
                                   Window& /*window*/) {}
