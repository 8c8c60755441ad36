/*
 * Gathers what the update planning needs to know into one plain value, so that the planning need
 * not ask the settings or the platform. Digests and versions are copied from the settings, and
 * folders come from the installation's places. The rollout fields are filled by a separate call,
 * once the manifest is known.
 */
#include "config/InstalledState.h"

#include "entry/InstallPlaces.h"
#include "entry/Settings.h"
#include "files/File.h"
#include "install/FileTree.h"
#include "install/RolloutShare.h"
#include "install/Staging.h"
#include "install/StreamedUnpack.h"
#include "osx/SystemClock.h"
#include "platform/Platform.h"

namespace config {

InstalledState installedState(const Settings& settings, Platform& platform, bool runtimeRepairDue) {
  InstalledState state;
  state.isOSX = platform.isOSX();
  state.applicationHash = settings.applicationHash;
  state.runtimeVersion = settings.javaVersion;
  state.jarHash = settings.javaLauncherHash;
  // Only the copy is cleared. On macOS runtimeVersion stays, so canRunWithoutManifest() can still
  // hold; elsewhere it becomes false.
  if (runtimeRepairDue) {
    if (state.isOSX) {
      state.applicationHash.clear();
    } else {
      state.runtimeVersion.clear();
    }
  }
  const install::Places places = entry::installPlaces(&platform, settings);
  state.tmpDir = places.downloadDir;
  state.launcherDir = places.dataDir;
  state.launcherJar = filetree::absolute(settings.launcherJar.getPath());
  state.javaDir = places.runtimes;
  Staging package = streamedunpack::packageStaging(places.appDir);
  state.packageStaging = package.finalPath();
  state.packageStaged = package.stagedPath();
  state.appDir = places.appDir;
  // Filled by position: every field is a string, so a changed order would compile and show the
  // wrong message.
  state.texts = FailureTexts{settings.downloadFailedMessage,
                             settings.nativeLauncherDownloadFailedMessage,
                             settings.nativeLauncherUpdateFailedMessage,
                             settings.runtimeDownloadFailedMessage,
                             settings.runtimeUpdateFailedMessage,
                             settings.gameLauncherDownloadFailedMessage,
                             settings.gameLauncherUpdateFailedMessage};
  return state;
}

void readRolloutPlace(InstalledState& installed, const RolloutValues& rollout,
                      const std::string& dataDir, LogFile* log) {
  // Returning early also keeps a share from being drawn and stored for a manifest without a
  // rollout.
  if (!rollout.present) return;
  installed.rolloutShare = install::rolloutShare(dataDir, log);
  installed.now = osx::utcNow();
}

}  // namespace config
