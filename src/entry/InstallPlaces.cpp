/*
 * Gathers the settings and the platform's answers into one value, with the folders and the
 * executable fixed against the current directory at this moment, so a later change of directory
 * does not shift them.
 */
#include "entry/InstallPlaces.h"

#include "entry/Settings.h"
#include "install/FileTree.h"
#include "platform/Platform.h"

namespace entry {

install::Places installPlaces(Platform* platform, const Settings& settings) {
  install::Places places;
  places.appDir = filetree::absolute(settings.appDir);
  places.dataDir = filetree::absolute(settings.launcherDir.getPath());
  places.downloadDir = filetree::absolute(settings.tmpDir.getPath());
  // Needs places.appDir, so it must stay below the line that sets it.
  places.runtimes = filetree::absolute(
      platform->getJavaDir(settings.useJdk, settings.x64, places.appDir).getPath());
  places.useJdk = settings.useJdk;
  places.x64 = settings.x64;
  places.runtimeVersion = settings.javaVersion;
  places.launchLibrary = platform->getJavaExecutablePath();
  places.executable = filetree::absolute(settings.executablePath.getPath());
  places.jarInstalled = !settings.javaLauncherHash.empty();
  places.manifestUrl = settings.manifestUrl;
  return places;
}

}  // namespace entry
