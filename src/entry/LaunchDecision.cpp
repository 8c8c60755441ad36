/*
 * Decides what one start of the launcher does: hand over to the updater application, start the
 * installed Java launcher, or show the download failure message. The configuration is built first
 * from the platform, settings and log, and its answers choose exactly one of the three paths. The
 * settings supply the paths, Java version and message texts used on each.
 */
#include "entry/LaunchDecision.h"

#include <string>
#include <vector>

#include "config/LauncherConfiguration.h"
#include "entry/Settings.h"
#include "entry/loadJava.h"
#include "files/File.h"
#include "files/LogFile.h"
#include "install/UpdatePause.h"
#include "osx/Bundle.h"
#include "osx/Workspace.h"
#include "platform/Platform.h"
#include "platform/RuntimePrograms.h"

namespace {

// The updater's arguments: the bundle, its Contents folder and the own
// executable, then the process's own arguments as they were given.
std::vector<std::string> handOverArguments(int argc, char** argv, const std::string& bundlePath,
                                           Settings& settings) {
  std::vector<std::string> arguments =
      Settings::handOverLocations(bundlePath, settings.executablePath.getPath());
  // Starts at 1 because argv[0] is the program itself. The locations stay in front:
  // Settings::getRestartArguments strips them only directly after the program name. With argc 3,
  // the six location elements and two arguments make eight.
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  return arguments;
}

// Whether the start succeeded is not looked at: the next start finds out.
void handOverToUpdater(int argc, char** argv, Settings& settings, LogFile& log) {
  log << "We need to update!" << std::endl;
  std::string bundlePath = osx::Bundle::mainBundlePath();
  std::string updaterPath = bundlePath + "/" + "Contents/Fernwatch Updater.app";
  osx::Workspace::sharedWorkspace().launchApplication(
      updaterPath, handOverArguments(argc, argv, bundlePath, settings));
}

void makeRuntimeExecutable(File& javaHome, LogFile& log) {
  log << "Running java from: " << javaHome.getPath() << std::endl;
  makeRuntimeProgramsExecutable(javaHome);
}

void startInstalledJava(Platform* platform, Settings& settings, LogFile& log) {
  File javaHome(platform->getJavaDir(settings.useJdk, settings.x64, "."), settings.javaVersion);
  File library(javaHome, platform->getJavaExecutablePath());
  // An invalid start directory has already been reported in a message box, so Java is not loaded.
  if (!settings.checkValidStartDirectory(platform)) return;
  makeRuntimeExecutable(javaHome, log);
  loadJava(library, javaHome, log, settings, platform);
}

}  // namespace

int runLaunchDecision(int argc, char** argv, Platform* platform, Settings& settings, LogFile& log) {
  LauncherConfiguration config(platform, settings, log);
  // The pause is asked about only when a valid configuration needs an update; a paused update
  // falls through to the installed version.
  if (config.valid && config.needsUpdate() && !updatePaused(settings, log)) {
    handOverToUpdater(argc, argv, settings, log);
  } else if (config.valid || config.canRunWithoutConfig()) {
    startInstalledJava(platform, settings, log);
  } else {
    platform->showMessageBox(settings.downloadFailedMessage, settings);
  }
  // Zero is returned on every path, even after a failure message.
  return 0;
}
