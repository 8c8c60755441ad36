/*
 * Builds the installation's file names by joining text, without touching the file system. Folders
 * are taken as given: a trailing slash yields a double one, and an empty folder yields a path
 * directly under "/". leftoverDownloads() composes its list from the same functions that name the
 * downloads, so a name changed there changes in the clean-up too.
 */
#include "install/InstallPaths.h"

namespace installpaths {

namespace {

// The record of a streamed unpack that earlier versions kept beside a
// download ("<download>.unpacked"); the hand-off is a value in the process
// now, and the start-up recovery removes what an old version left.
const char* const kOldUnpackRecord = ".unpacked";

}  // namespace

std::string packageDownload(const std::string& downloadDir) {
  return downloadDir + "/tmpLauncher.tmp";
}
std::string runtimeArchive(const std::string& downloadDir) { return downloadDir + "/_tmpJava"; }
std::string jarBase(const std::string& dataDir) { return dataDir + "/launcher"; }
// Takes the result of jarBase(), not a folder, and adds no separator: "/data/launcher" becomes
// "/data/launchertmp.jar.lzma".
std::string jarDownload(const std::string& base) { return base + "tmp.jar.lzma"; }

std::vector<std::string> leftoverDownloads(const std::string& downloadDir,
                                           const std::string& dataDir) {
  std::vector<std::string> paths{packageDownload(downloadDir),
                                 runtimeArchive(downloadDir) + ".lzma",
                                 runtimeArchive(downloadDir) + ".zip"};
  std::vector<std::string> jarFolders{downloadDir};
  // Equal folders would list the jar's three names twice. The comparison is textual, so "/data"
  // and "/data/" count as two folders. With distinct folders the list has 3 + 2 * 3 + 1 = 10
  // paths, with one folder 7.
  if (dataDir != downloadDir) jarFolders.push_back(dataDir);
  for (const std::string& folder : jarFolders) {
    paths.push_back(jarDownload(jarBase(folder)));
    paths.push_back(jarBase(folder) + "tmp.jar");
    paths.push_back(jarDownload(jarBase(folder)) + kOldUnpackRecord);
  }
  paths.push_back(packageDownload(downloadDir) + kOldUnpackRecord);
  return paths;
}

std::string journal(const std::string& dataDir) { return dataDir + "/install-journal"; }
std::string lock(const std::string& dataDir) { return dataDir + "/updater.lock"; }
std::string failures(const std::string& dataDir) { return dataDir + "/update-failures"; }
std::string rolloutShare(const std::string& dataDir) { return dataDir + "/rollout-share"; }
std::string channel(const std::string& dataDir) { return dataDir + "/channel"; }
std::string startFailures(const std::string& dataDir) {
  return dataDir + "/runtime-start-failures";
}
std::string runtimeDamagedMark(const std::string& dataDir) { return dataDir + "/runtime-damaged"; }
std::string runtimeStartSizes(const std::string& dataDir) {
  return dataDir + "/runtime-start-sizes";
}
std::string digestCache(const std::string& dataDir) { return dataDir + "/digestcache.txt"; }
std::string manifestSequence(const std::string& dataDir) {
  return dataDir + "/manifestSequence.txt";
}
std::string acceptedManifest(const std::string& dataDir) {
  return dataDir + "/acceptedManifest.txt";
}
std::string installedPackageIndex(const std::string& dataDir) {
  return dataDir + "/installedPackage.index";
}
// Expects the bundle's contents folder, unlike its neighbours, which take the data folder.
std::string bundleReleaseSequence(const std::string& bundleContents) {
  return bundleContents + "/Resources/releaseSequence.txt";
}
std::string handedManifest(const std::string& dataDir) { return dataDir + "/handedManifest.txt"; }
std::string workDir(const std::string& parent) { return parent + "/.fernwatch-staging"; }
// The size collection in itemchecks calls this with an empty home and takes nameOf() of the
// result, to skip top-level names that start with the record's name. The name must therefore stay
// a single component directly inside the home.
std::string sizeRecord(const std::string& javaHome) { return javaHome + "/.installed-sizes"; }

// Purely textual: "/a/b" gives "/a", "b" gives ".", and "/a/" gives "/a", since only the last
// slash counts.
std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the slash is at 0 and substr(0, 0) would be empty, so the root is returned by name.
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A path that ends in a slash has an empty last component: "/a/b/" gives "".
std::string nameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace installpaths
