#include "install/StartupRecovery.h"

#include <string>
#include <vector>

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

namespace {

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
void removeLeftovers(const install::Places& at, const InstallRoots& roots) {
  const std::string& data = at.dataDir;
  const std::string& appDir = at.appDir;
  const std::string& runtimes = at.runtimes;
  const std::string& downloads = at.downloadDir;
  std::vector<std::string> folders = roots.roots();
  folders.push_back(downloads);
  InstallRoots places(folders);
  for (const std::string& parent : {data, runtimes, installpaths::parentOf(appDir)}) {
    std::string work = installpaths::workDir(parent);
    if (places.inside(work)) filetree::remove(work);
  }
  for (const std::string& path : installpaths::leftoverDownloads(downloads, data)) {
    if (places.inside(path)) filetree::remove(path);
  }
  removeUnpackLeftovers({data, downloads, installpaths::parentOf(appDir), appDir}, runtimes,
                        places);
}

// The runtime folder, and the folder above it inside the application
// directory, must be real folders: housekeeping empties them. A link there
// (to a folder of the user's, say) is replaced by an empty folder, what it
// points at untouched; the runtime is then installed again.
void replaceLinkedRuntimeFolder(const install::Places& at, LogFile& log) {
  const std::string& appDir = at.appDir;
  const std::string& runtimes = at.runtimes;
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

// Whether the installed runtime is to be installed again: damaged, or its
// machine failed to start at the last starts.
bool runtimeRepairDue(const install::Places& at, LogFile& log) {
  if (at.runtimeVersion.empty()) return false;
  runtimecheck::Runtime runtime = runtimecheck::installed(at);
  InstallResult check = runtimecheck::atStart(runtime, log);
  if (check.ok()) {
    int failed = runtimestart::failures(runtime.dataDir, runtime.home, &log);
    if (failed == 0 || failed > runtimestart::kMaxRepairs) return false;
    log << "The installed runtime did not start (" << failed
        << " times in a row); it is installed again" << std::endl;
  } else {
    log << "The installed runtime is damaged (" << check.cause << ": " << check.path
        << "); it is installed again" << std::endl;
  }
  return true;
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

install::RecoveryAtStart recover(const install::Places& at, LogFile& log, InstallLock& lock,
                                 std::chrono::milliseconds wait,
                                 std::vector<std::string>& finished) {
  InstallLock::Outcome outcome = lock.acquire(wait);
  if (outcome == InstallLock::Outcome::Busy) return install::RecoveryAtStart{false, false};
  if (outcome == InstallLock::Outcome::Unavailable) {
    log << "The installation lock is unavailable; starting without recovery" << std::endl;
    return install::RecoveryAtStart{true, false};
  }
  replaceLinkedRuntimeFolder(at, log);
  InstallRoots roots = InstallRoots::of(at);
  std::string journal = installpaths::journal(at.dataDir);
  // A journal that was refused leaves the staging folders as they are for
  // this start (they are inside the installation); the next start removes
  // them.
  if (Swap::recover(journal, roots, log, &finished)) removeLeftovers(at, roots);
  return install::RecoveryAtStart{true, runtimeRepairDue(at, log)};
}

}  // namespace

install::RecoveryAtStart recoverAtStart(const install::Places& places, LogFile& log,
                                        InstallLock& lock, std::chrono::milliseconds wait) {
  std::vector<std::string> finished;
  return recover(places, log, lock, wait, finished);
}

const char* const kRestartedByUpdater = "FERNWATCH_RESTARTED_BY_UPDATER";

namespace {

// The launcher's way when an updater held the lock for the whole wait: a
// stopped or hung one must not keep the player from a complete
// installation, while a swap in progress (its journal) leaves nothing safe
// to start.
LaunchRecovery whileAnUpdateHoldsTheLock(const install::Places& at, LogFile& log) {
  std::string journal = installpaths::journal(at.dataDir);
  bool swapping = osx::FileSystem::current().linkStatus(journal).type != osx::FsInfo::Missing;
  if (!swapping && !at.runtimeVersion.empty() && at.jarInstalled) {
    log << "An update of this installation is running and does not end; starting the installed "
           "game without updating"
        << std::endl;
    return LaunchRecovery::StartInstalled;
  }
  log << "An update of this installation is running; not starting another one" << std::endl;
  return LaunchRecovery::UpdateRunning;
}

}  // namespace

install::RecoveryAtLaunch recoverInstallationAtLaunch(const install::Places& places, LogFile& log) {
  if (!osx::takeProcessMark(kRestartedByUpdater).empty()) return {LaunchRecovery::Proceed, false};
  InstallLock lock(installpaths::lock(places.dataDir));
  std::vector<std::string> finished;
  install::RecoveryAtStart recovery =
      recover(places, log, lock, std::chrono::seconds(10), finished);
  if (!recovery.lockTaken) return {whileAnUpdateHoldsTheLock(places, log), false};
  const bool repair = recovery.runtimeRepairDue;
  const std::string& executable = places.executable;
  if (!holds(finished, executable)) {
    if (!lock.waited() || !finished.empty()) return {LaunchRecovery::Proceed, repair};
    // Another start held the lock and let go within the wait, leaving no
    // swap to finish: it is updating or starting the game itself.
    log << "Another start of this installation held it until now; it starts the game, this one "
           "ends"
        << std::endl;
    return {LaunchRecovery::End, repair};
  }
  // This process runs the program the finished swap replaced, from a
  // bundle that is gone: the new program takes over.
  lock.release();
  if (restart(executable)) {
    log << "Restarting the launcher the finished installation put in place" << std::endl;
    return {LaunchRecovery::End, repair};
  }
  log << "Could not restart the launcher; going on with this one" << std::endl;
  return {LaunchRecovery::Proceed, repair};
}
