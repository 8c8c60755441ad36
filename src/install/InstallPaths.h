#pragma once

#include <string>
#include <vector>

// The names the installation keeps in the data folder, the download folder
// and beside the items it installs: the one place they are spelled, which
// the start-up recovery's clean-up list is made from. All are hidden or
// plainly ours, so that no listing of runtimes, jars or bundle content ever
// takes them for an item.
namespace installpaths {

// The native launcher package while it downloads:
// downloadDir + "/tmpLauncher.tmp".
std::string packageDownload(const std::string& downloadDir);
// The runtime's archive: downloadDir + "/_tmpJava"; it downloads as
// archive + ".lzma" and unpacks to archive + ".zip".
std::string runtimeArchive(const std::string& downloadDir);
// The base of the launcher jar's names in its folder: dataDir +
// "/launcher"; the jar downloads as base + "tmp.jar.lzma" and unpacks to
// base + "tmp.jar" before it becomes base + ".jar".
std::string jarBase(const std::string& dataDir);
// The jar's download for a base of jarBase: base + "tmp.jar.lzma".
std::string jarDownload(const std::string& base);
// What an interrupted download or unpack of the three items leaves: the
// package download, the runtime's archive packed and unpacked, and the
// jar's, in the download folder and in the data folder (each once), and the
// records of a streamed unpack that earlier versions kept beside the
// package's and the jar's downloads ("<download>.unpacked").
std::vector<std::string> leftoverDownloads(const std::string& downloadDir,
                                           const std::string& dataDir);

// The journal of a swap in progress: dataDir + "/install-journal".
std::string journal(const std::string& dataDir);
// The file the updaters lock: dataDir + "/updater.lock".
std::string lock(const std::string& dataDir);
// The record of failed updates: dataDir + "/update-failures".
std::string failures(const std::string& dataDir);
// The record of a runtime whose virtual machine did not start:
// dataDir + "/runtime-start-failures".
std::string startFailures(const std::string& dataDir);
// This installation's share of a release's rollout: dataDir + "/rollout-share".
std::string rolloutShare(const std::string& dataDir);
// The channel the installation updates from: dataDir + "/channel".
std::string channel(const std::string& dataDir);
// The mark of a runtime the check after a start found damaged:
// dataDir + "/runtime-damaged".
std::string runtimeDamagedMark(const std::string& dataDir);
// The memo of the runtime's start files' sizes: dataDir +
// "/runtime-start-sizes".
std::string runtimeStartSizes(const std::string& dataDir);
// The digests of the installed files kept between starts:
// dataDir + "/digestcache.txt".
std::string digestCache(const std::string& dataDir);
// The highest manifest sequence accepted, and the accepted manifest:
// dataDir + "/manifestSequence.txt", dataDir + "/acceptedManifest.txt".
std::string manifestSequence(const std::string& dataDir);
std::string acceptedManifest(const std::string& dataDir);
// The package index of the installed native package, kept for the next
// update's comparison: dataDir + "/installedPackage.index".
std::string installedPackageIndex(const std::string& dataDir);
// The release's sequence a bundle carries: contents +
// "/Resources/releaseSequence.txt".
std::string bundleReleaseSequence(const std::string& bundleContents);
// The manifest one program hands on to the next: dataDir +
// "/handedManifest.txt".
std::string handedManifest(const std::string& dataDir);
// The staging folder beside items installed into parent:
// parent + "/.fernwatch-staging".
std::string workDir(const std::string& parent);
// The record of a runtime's file sizes, inside its home.
std::string sizeRecord(const std::string& javaHome);
// The parent folder of path ("." for a bare name).
std::string parentOf(const std::string& path);
// The last component of path.
std::string nameOf(const std::string& path);

}  // namespace installpaths
