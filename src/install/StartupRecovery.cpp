#include "install/StartupRecovery.h"

#include "entry/Settings.h"
#include "files/LogFile.h"
#include "install/FileTree.h"
#include "install/InstallLock.h"
#include "install/InstallPaths.h"
#include "install/ItemChecks.h"
#include "install/Swap.h"
#include "platform/Platform.h"

namespace {

// Downloads an interrupted update leaves in the download folder.
const char* const kDownloads[] = {"tmpLauncher.tmp", "_tmpJava.lzma", "_tmpJava.zip",
                                  "launchertmp.jar.lzma", "launchertmp.jar"};

void removeLeftovers(Platform* platform, Settings& settings) {
  std::string data = filetree::absolute(settings.launcherDir.getPath());
  std::string appDir = filetree::absolute(settings.appDir);
  std::string runtimes =
      filetree::absolute(platform->getJavaDir(settings.useJdk, settings.x64, appDir).getPath());
  for (const std::string& parent : {data, runtimes, installpaths::parentOf(appDir)}) {
    filetree::remove(installpaths::workDir(parent));
  }
  std::string downloads = filetree::absolute(settings.tmpDir.getPath());
  for (const char* name : kDownloads) filetree::remove(downloads + "/" + name);
}

void checkRuntime(Platform* platform, Settings& settings, LogFile& log) {
  if (settings.javaVersion.empty()) return;
  std::string home =
      platform->getJavaDir(settings.useJdk, settings.x64, filetree::absolute(settings.appDir))
          .getPath() +
      "/" + settings.javaVersion;
  InstallResult check = itemchecks::recordedSizes(home, platform->getJavaExecutablePath());
  if (check.ok()) return;
  log << "The installed runtime is damaged (" << check.cause << ": " << check.path
      << "); it is installed again" << std::endl;
  if (platform->isOSX()) {
    settings.applicationHash.clear();
  } else {
    settings.javaVersion.clear();
  }
}

}  // namespace

bool recoverAtStart(Platform* platform, Settings& settings, LogFile& log, InstallLock& lock,
                    std::chrono::milliseconds wait) {
  InstallLock::Outcome outcome = lock.acquire(wait);
  if (outcome == InstallLock::Outcome::Busy) return false;
  if (outcome == InstallLock::Outcome::Unavailable) {
    log << "The installation lock is unavailable; starting without recovery" << std::endl;
    return true;
  }
  std::string journal = installpaths::journal(filetree::absolute(settings.launcherDir.getPath()));
  if (Swap::recover(journal, log)) removeLeftovers(platform, settings);
  checkRuntime(platform, settings, log);
  return true;
}

bool recoverInstallationAtLaunch(Platform* platform, Settings& settings, LogFile& log) {
  InstallLock lock(installpaths::lock(filetree::absolute(settings.launcherDir.getPath())));
  if (recoverAtStart(platform, settings, log, lock, std::chrono::seconds(10))) return true;
  log << "An update of this installation is running; not starting another one" << std::endl;
  return false;
}
