// Installation of a downloaded native launcher package into the bundle.
#include <algorithm>
#include <ios>
#include <string>
#include <utility>
#include <vector>

#include "install/ArchiveCheck.h"
#include "install/FileTree.h"
#include "install/InstallPaths.h"
#include "install/ItemChecks.h"
#include "install/ItemUnpack.h"
#include "install/Progress.h"
#include "install/Staging.h"
#include "install/StreamedUnpack.h"
#include "install/Swap.h"
#include "osx/FileManager.h"
#include "osx/FileSystem.h"
#include "osx/FileSystemKillPoint.h"
#include "platform/PackageKind.h"
#include "platform/PlatformOSX.h"
#include "platform/RuntimePrograms.h"

namespace {

// What the package replaces, relative to the application directory.
const char* const kReplacedContent[] = {"runtime", "game", "launcher.jar", "Updater.app", nullptr};

// The bundle's programs, relative to the application directory. The updater
// is named both with and without the bundle suffix: packages carry it as
// "Fernwatch Updater.app", and extracted files have no permission bits.
const char* const kPrograms[] = {"MacOS/launcher", "MacOS/JavaApplicationStub",
                                 "Fernwatch Updater/Contents/MacOS/nativeUpdater",
                                 "Fernwatch Updater.app/Contents/MacOS/nativeUpdater"};

// True when the unpack failed because the download is no whole archive:
// missing, empty, truncated or foreign.
bool notAWholeArchive(const UnpackResult& unpacked) {
  return unpacked.phase == UnpackResult::Phase::Open ||
         unpacked.phase == UnpackResult::Phase::Format;
}

// The runtimes a staged application directory carries.
std::vector<std::string> stagedRuntimes(const std::string& stagedApp) {
  std::vector<std::string> homes;
  for (const char* kind :
       {"/runtime/jre-x64", "/runtime/jre-x32", "/runtime/jdk-x64", "/runtime/jdk-x32"}) {
    std::string dir = stagedApp + kind;
    for (const std::string& name : osx::FileSystem::current().list(dir).names) {
      if (osx::FileSystem::current().linkStatus(dir + "/" + name).type == osx::FsInfo::Directory)
        homes.push_back(dir + "/" + name);
    }
  }
  return homes;
}

// Makes the staged application directory what extracting the package over
// the installed one would have made it, less what the package replaces:
// the installed entries the package does not carry are copied in (folders
// both have are merged), the replaced ones are left out; then its programs
// and runtimes are made executable and checked.
InstallResult completeStagedApp(const std::string& installed, const std::string& staged,
                                const std::string& javaHome, const std::string& libraryPath) {
  if (int error = filetree::copyMissing(installed, staged, kReplacedContent)) {
    return InstallResult::failed(
        InstallResult::Phase::Stage,
        "installed content not carried over (" + filetree::errorText(error) + ")", installed);
  }
  for (const char* program : kPrograms) File(File(staged), program).setExecutableFlag();
  for (const std::string& home : stagedRuntimes(staged)) {
    InstallResult runtime = itemchecks::runtime(home, libraryPath);
    if (!runtime.ok()) return runtime;
    if (home == javaHome) makeRuntimeProgramsExecutable(File(home));
    if (int error = itemchecks::recordSizes(home)) {
      return InstallResult::failed(InstallResult::Phase::Stage,
                                   "sizes not recorded (" + filetree::errorText(error) + ")", home);
    }
  }
  return itemchecks::programs(staged, {kPrograms[0]});
}

// Moves every top-level entry of the unpacked package to a staging place of
// its own beside its final place in the bundle; fills items for the swap.
InstallResult stageEntries(const std::string& unpacked, const std::string& bundle,
                           std::vector<Staging>& stagings) {
  osx::FsListing listing = osx::FileSystem::current().list(unpacked);
  if (!listing.ok() || listing.names.empty()) {
    return InstallResult::failed(InstallResult::Phase::Unpack, "package gave nothing", unpacked);
  }
  for (const std::string& name : listing.names) {
    stagings.emplace_back(bundle + "/" + name);
    InstallResult prepared = stagings.back().prepare();
    if (!prepared.ok()) return prepared;
    osx::FsStatus moved =
        osx::FileSystem::current().rename(unpacked + "/" + name, stagings.back().stagedPath());
    if (!moved.ok()) {
      return InstallResult::failed(InstallResult::Phase::Stage,
                                   "not staged (" + filetree::errorText(moved.error) + ")",
                                   unpacked + "/" + name);
    }
  }
  return InstallResult::done();
}

// Makes every plain file directly in the runtime's "bin" directory, and its
// "lib/jspawnhelper" when present, executable.
void makeRuntimeExecutable(const File& javaHome, LogFile& log) {
  log << "Java bin dir: " << File(javaHome, "bin").getPath() << std::endl;
  makeRuntimeProgramsExecutable(javaHome);
}

}  // namespace

namespace platform {

PackageKind::PackageKind(const File& download, PackageTarget target, Platform& platform,
                         Disposal& disposal, LogFile& log)
    : mDownload(download),
      mTarget(std::move(target)),
      mPlatform(platform),
      mDisposal(disposal),
      mLog(log),
      mAppDir(filetree::absolute(mTarget.appDir)),
      mPackage(streamedunpack::packageStaging(mAppDir)) {}

// The package unpacked into its staging place: taken as the download left
// it when the download unpacked it while it arrived (after its digests
// matched), otherwise unpacked from the downloaded file now (mUnpacked then
// holds the unpacker's result). The log lines are the same either way.
InstallResult PackageKind::adoptOrUnpack() {
  if (streamedunpack::adopt(mTarget.streamed, mDownload.getPath(), mPackage.stagedPath())) {
    mLog << "Unpack " << mDownload.getPath() << std::endl;
    mLog << "Unpack successful" << std::endl;
    return InstallResult::done();
  }
  InstallResult result = mPackage.prepare();
  if (result.ok())
    result = itemunpack::zip(mDownload.getPath(), mPackage.stagedPath(), UnpackLimits{}, mLog,
                             &mUnpacked);
  return result;
}

// The package unpacked (the unpacker refuses what is no whole ZIP archive)
// into the staging folder of the bundle (the directory above the
// application directory) and each of its top-level entries staged beside
// its final place. The download is gone afterwards.
InstallResult PackageKind::stage() {
  osx::fileSystemKillPoint("package-downloaded");
  // The kept index describes the installed package, which this install is
  // about to change: gone first, so that no interruption leaves it beside
  // another package (settle keeps the new one).
  osx::FileSystem::current().unlink(installpaths::installedPackageIndex(mTarget.dataDir));
  InstallResult result = adoptOrUnpack();
  // A per-file stage has no archive: its tree was checked against the index.
  const bool perFile = mTarget.streamed && mTarget.streamed->perFile;
  if (result.ok() && !perFile) result = checkArchiveEntries(mDownload.getPath());
  // The name goes now; the space of the large file is freed behind.
  if (!mDisposal.dispose(mDownload.getPath())) mDownload.remove();
  if (notAWholeArchive(mUnpacked)) {
    mIncomplete = true;
    mLog << "Not a complete package, the installation is kept: " << mDownload.getPath()
         << std::endl;
    return result;
  }
  osx::fileSystemKillPoint("package-unpacked");
  if (result.ok())
    result = stageEntries(mPackage.stagedPath(), installpaths::parentOf(mAppDir), mEntries);
  return result;
}

// The staged application directory completed with the installed content
// the package neither carries nor replaces, its programs made executable
// and checked.
InstallResult PackageKind::check() {
  for (const Staging& entry : mEntries) {
    if (entry.finalPath() != mAppDir) continue;
    // The package's runtime, relative to the staged application directory.
    File javaHome(mPlatform.getJavaDir(mTarget.useJdk, mTarget.x64, entry.stagedPath()),
                  mTarget.runtimeVersion);
    InstallResult result = completeStagedApp(mAppDir, entry.stagedPath(), javaHome.getPath(),
                                             mPlatform.getJavaExecutablePath());
    if (!result.ok()) return result;
  }
  return InstallResult::done();
}

std::vector<SwapItem> PackageKind::swapItems() const {
  std::vector<SwapItem> items;
  for (const Staging& entry : mEntries) items.push_back(entry.swapItem());
  return items;
}

void PackageKind::settle(const InstallResult& result) {
  if (mIncomplete) return;
  // The application directory was renamed: the current one is the new one.
  osx::FileManager::defaultManager().changeCurrentDirectoryPath(mAppDir);
  // The index the download fetched with the package (both held to the same
  // manifest) describes the installation once the package is in.
  osx::FileSystem& fs = osx::FileSystem::current();
  const std::string kept = installpaths::installedPackageIndex(mTarget.dataDir);
  if (!result.ok() || !fs.rename(kept + ".new", kept).ok()) fs.unlink(kept + ".new");
  if (result.ok()) {
    makeRuntimeExecutable(
        File(mPlatform.getJavaDir(mTarget.useJdk, mTarget.x64, "."), mTarget.runtimeVersion), mLog);
  } else {
    mLog << "Package not installed, the installation is kept: " << result.describe() << std::endl;
  }
}

void PackageKind::dispose() {
  for (const Staging& entry : mEntries) entry.discard();
  mPackage.discard();
}

}  // namespace platform

// The life of the downloaded package: staged, checked and swapped into
// place at once through the one installer (platform::PackageKind). The
// download and the staging folder are gone afterwards; a failure leaves the
// installation that runs now as it was.
InstallResult PlatformOSX::unpackUpdater(const File& download,
                                         const platform::PackageTarget& target,
                                         install::Progress& progress) {
  progress.setProgress(100);
  progress.setStatusText("Setting up application");
  progress.setDetailText("");
  progress.setIndeterminate(true);
  platform::PackageKind package(download, target, *this, mDisposal, mLog);
  return install::Installer(installpaths::journal(target.dataDir), mLog).install(package);
}
