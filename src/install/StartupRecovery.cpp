#include "install/StartupRecovery.h"

#include <string>
#include <vector>

#include "entry/Settings.h"
#include "files/LogFile.h"
#include "files/ZipDestination.h"
#include "install/FileTree.h"
#include "install/InstallLock.h"
#include "install/InstallPaths.h"
#include "install/InstallRoots.h"
#include "install/RuntimeFullCheck.h"
#include "install/RuntimeStartFailures.h"
#include "install/Swap.h"
#include "osx/ProcessInfo.h"
#include "osx/ProcessMark.h"
#include "osx/Spawn.h"
#include "platform/Platform.h"

namespace {

// Downloads an interrupted update leaves in the download folder, and the
// records of a streamed unpack that earlier versions kept beside a download
// ("<download>.unpacked"; the hand-off is now a value in the process).
const char* const kDownloads[] = {"tmpLauncher.tmp",
                                  "_tmpJava.lzma",
                                  "_tmpJava.zip",
                                  "launchertmp.jar.lzma",
                                  "launchertmp.jar",
                                  "tmpLauncher.tmp.unpacked",
                                  "launchertmp.jar.lzma.unpacked"};

// Removes the entries of dir whose names begin with the unpacker's staging
// prefix (a kill during an unpack leaves them); a link of that name is
// removed itself, never followed, and nothing outside places is touched.
void removeUnpackStaging(const std::string& dir, const InstallRoots& places) {
  const std::string prefix = ZipDestination::kStagingPrefix;
  for (const std::string& name : osx::FileSystem::current().list(dir).names) {
    std::string path = dir + "/" + name;
    if (name.rfind(prefix, 0) == 0 && places.inside(path)) filetree::remove(path);
  }
}

// The folders an unpack writes into directly: the data and download
// folders, the bundle, the application directory, the runtimes' folder and
// each runtime home in it (links among them are not entered).
void removeUnpackLeftovers(const std::vector<std::string>& dirs, const std::string& runtimes,
                           const InstallRoots& places) {
  for (const std::string& dir : dirs) removeUnpackStaging(dir, places);
  removeUnpackStaging(runtimes, places);
  for (const std::string& name : osx::FileSystem::current().list(runtimes).names) {
    std::string home = runtimes + "/" + name;
    if (osx::FileSystem::current().linkStatus(home).type == osx::FsInfo::Directory)
      removeUnpackStaging(home, places);
  }
}

// Removes what an interrupted update left, only inside the installation's
// roots and the download folder, never through a link.
void removeLeftovers(Platform* platform, Settings& settings, const InstallRoots& roots) {
  std::string data = filetree::absolute(settings.launcherDir.getPath());
  std::string appDir = filetree::absolute(settings.appDir);
  std::string runtimes =
      filetree::absolute(platform->getJavaDir(settings.useJdk, settings.x64, appDir).getPath());
  std::string downloads = filetree::absolute(settings.tmpDir.getPath());
  std::vector<std::string> folders = roots.roots();
  folders.push_back(downloads);
  InstallRoots places(folders);
  for (const std::string& parent : {data, runtimes, installpaths::parentOf(appDir)}) {
    std::string work = installpaths::workDir(parent);
    if (places.inside(work)) filetree::remove(work);
  }
  for (const char* name : kDownloads) {
    std::string path = downloads + "/" + name;
    if (places.inside(path)) filetree::remove(path);
  }
  removeUnpackLeftovers({data, downloads, installpaths::parentOf(appDir), appDir}, runtimes,
                        places);
}

// The runtime folder, and the folder above it inside the application
// directory, must be real folders: housekeeping empties them. A link there
// (to a folder of the user's, say) is replaced by an empty folder, what it
// points at untouched; the runtime is then installed again.
void replaceLinkedRuntimeFolder(Platform* platform, Settings& settings, LogFile& log) {
  std::string appDir = filetree::absolute(settings.appDir);
  std::string runtimes =
      filetree::absolute(platform->getJavaDir(settings.useJdk, settings.x64, appDir).getPath());
  std::vector<std::string> folders{runtimes};
  std::string above = installpaths::parentOf(runtimes);
  if (above.rfind(appDir + "/", 0) == 0) folders.insert(folders.begin(), above);
  osx::FileSystem& fs = osx::FileSystem::current();
  for (const std::string& folder : folders) {
    if (fs.linkStatus(folder).type != osx::FsInfo::Link) continue;
    osx::FsStatus removed = fs.unlink(folder);
    if (removed.ok()) removed = fs.makeDirectory(folder, 0755);
    log << "The runtime folder " << folder << " was a link; "
        << (removed.ok() ? "it is replaced by an empty folder (what it pointed at is untouched)"
                         : "it could not be replaced (" + filetree::errorText(removed.error) + ")")
        << std::endl;
  }
}

void checkRuntime(Platform* platform, Settings& settings, LogFile& log) {
  if (settings.javaVersion.empty()) return;
  runtimecheck::Runtime runtime = runtimecheck::installed(platform, settings);
  InstallResult check = runtimecheck::atStart(runtime, log);
  if (check.ok()) {
    int failed = runtimestart::failures(runtime.dataDir, runtime.home, &log);
    if (failed == 0 || failed > runtimestart::kMaxRepairs) return;
    log << "The installed runtime did not start (" << failed
        << " times in a row); it is installed again" << std::endl;
  } else {
    log << "The installed runtime is damaged (" << check.cause << ": " << check.path
        << "); it is installed again" << std::endl;
  }
  settings.runtimeRepairDue = true;
  if (platform->isOSX()) {
    settings.applicationHash.clear();
  } else {
    settings.javaVersion.clear();
  }
}

// True when one of the places holds path.
bool holds(const std::vector<std::string>& places, const std::string& path) {
  for (const std::string& place : places) {
    if (path == place || path.rfind(place + "/", 0) == 0) return true;
  }
  return false;
}

// Starts the program at executable again with this process's arguments.
bool restart(const std::string& executable) {
  std::vector<std::string> arguments = osx::ProcessInfo::arguments();
  if (!arguments.empty()) arguments.erase(arguments.begin());
  osx::SpawnOptions options;
  options.stdinFromNull = true;
  int error = 0;
  pid_t pid = osx::spawnProcess(executable, arguments, options, error);
  return pid > 0;
}

bool recover(Platform* platform, Settings& settings, LogFile& log, InstallLock& lock,
             std::chrono::milliseconds wait, std::vector<std::string>& finished) {
  InstallLock::Outcome outcome = lock.acquire(wait);
  if (outcome == InstallLock::Outcome::Busy) return false;
  if (outcome == InstallLock::Outcome::Unavailable) {
    log << "The installation lock is unavailable; starting without recovery" << std::endl;
    return true;
  }
  replaceLinkedRuntimeFolder(platform, settings, log);
  InstallRoots roots = InstallRoots::of(*platform, settings);
  std::string journal = installpaths::journal(filetree::absolute(settings.launcherDir.getPath()));
  // A journal that was refused leaves the staging folders as they are for
  // this start (they are inside the installation); the next start removes
  // them.
  if (Swap::recover(journal, roots, log, &finished)) removeLeftovers(platform, settings, roots);
  checkRuntime(platform, settings, log);
  return true;
}

}  // namespace

bool recoverAtStart(Platform* platform, Settings& settings, LogFile& log, InstallLock& lock,
                    std::chrono::milliseconds wait) {
  std::vector<std::string> finished;
  return recover(platform, settings, log, lock, wait, finished);
}

const char* const kRestartedByUpdater = "FERNWATCH_RESTARTED_BY_UPDATER";

namespace {

// The launcher's way when an updater held the lock for the whole wait: a
// stopped or hung one must not keep the player from a complete
// installation, while a swap in progress (its journal) leaves nothing safe
// to start.
LaunchRecovery whileAnUpdateHoldsTheLock(Settings& settings, LogFile& log) {
  std::string journal = installpaths::journal(filetree::absolute(settings.launcherDir.getPath()));
  bool swapping = osx::FileSystem::current().linkStatus(journal).type != osx::FsInfo::Missing;
  if (!swapping && !settings.javaVersion.empty() && !settings.javaLauncherHash.empty()) {
    log << "An update of this installation is running and does not end; starting the installed "
           "game without updating"
        << std::endl;
    return LaunchRecovery::StartInstalled;
  }
  log << "An update of this installation is running; not starting another one" << std::endl;
  return LaunchRecovery::UpdateRunning;
}

}  // namespace

LaunchRecovery recoverInstallationAtLaunch(Platform* platform, Settings& settings, LogFile& log) {
  if (!osx::takeProcessMark(kRestartedByUpdater).empty()) return LaunchRecovery::Proceed;
  InstallLock lock(installpaths::lock(filetree::absolute(settings.launcherDir.getPath())));
  std::vector<std::string> finished;
  if (!recover(platform, settings, log, lock, std::chrono::seconds(10), finished)) {
    return whileAnUpdateHoldsTheLock(settings, log);
  }
  std::string executable = filetree::absolute(settings.executablePath.getPath());
  if (!holds(finished, executable)) {
    if (!lock.waited() || !finished.empty()) return LaunchRecovery::Proceed;
    // Another start held the lock and let go within the wait, leaving no
    // swap to finish: it is updating or starting the game itself.
    log << "Another start of this installation held it until now; it starts the game, this one "
           "ends"
        << std::endl;
    return LaunchRecovery::End;
  }
  // This process runs the program the finished swap replaced, from a
  // bundle that is gone: the new program takes over.
  lock.release();
  if (restart(executable)) {
    log << "Restarting the launcher the finished installation put in place" << std::endl;
    return LaunchRecovery::End;
  }
  log << "Could not restart the launcher; going on with this one" << std::endl;
  return LaunchRecovery::Proceed;
}
