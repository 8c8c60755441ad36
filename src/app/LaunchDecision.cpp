#include "app/LaunchDecision.h"

#include <string>
#include <vector>

#include "config/LauncherConfiguration.h"
#include "entry/JavaStart.h"
#include "entry/Settings.h"
#include "files/File.h"
#include "files/LogFile.h"
#include "install/RuntimeFullCheck.h"
#include "install/RuntimeStartWatch.h"
#include "install/UpdatePause.h"
#include "osx/Bundle.h"
#include "osx/FileManager.h"
#include "osx/Workspace.h"
#include "platform/Platform.h"
#include "platform/RuntimePrograms.h"

namespace app {

namespace {

// The updater's arguments: the bundle, its Contents folder and the own
// executable, then the process's own arguments as they were given.
std::vector<std::string> handOverArguments(int argc, char** argv, const std::string& bundlePath,
                                           Settings& settings) {
  std::vector<std::string> arguments =
      Settings::handOverLocations(bundlePath, settings.executablePath.getPath());
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  return arguments;
}

// Whether the start succeeded is not looked at: the next start finds out.
// With a manifest (an update is needed), the one this launcher downloaded
// and accepted goes with it, so that the updater starts its downloads
// without fetching it again; one that was itself handed on (a launcher the
// updater restarted) is not passed round again, and that updater fetches its
// own. Called on the first thread with no other thread running (the
// hand-on marks the environment).
void handOverToUpdater(int argc, char** argv, Settings& settings, LogFile& log,
                       const LauncherConfiguration* manifest = nullptr) {
  log << "We need to update!" << std::endl;
  if (manifest && !manifest->wasHandedOn()) manifest->handOn();
  std::string bundlePath = osx::Bundle::mainBundlePath();
  std::string updaterPath = bundlePath + "/" + "Contents/Fernwatch Updater.app";
  // From a terminal the updater shares it (Ctrl-C reaches it), and this
  // process waits for it to end.
  osx::Workspace::sharedWorkspace().launchApplicationFromTerminal(
      updaterPath, handOverArguments(argc, argv, bundlePath, settings));
}

// The runtime's home is absolute (install::Places): the Java start may have
// changed the current directory. The log names it as the application
// directory sees it ("./runtime/jre-x64/<version>").
void makeRuntimeExecutable(const File& javaHome, const install::Places& places, LogFile& log) {
  const std::string& home = javaHome.getPath();
  const bool below = home.compare(0, places.appDir.size() + 1, places.appDir + "/") == 0;
  log << "Running java from: " << (below ? "." + home.substr(places.appDir.size()) : home)
      << std::endl;
  makeRuntimeProgramsExecutable(javaHome);
}

// What one start needs to run Java: the installed runtime, its launch
// library and the start in two steps.
struct InstalledJava {
  InstalledJava(const install::Places& places, Settings& settings)
      : places(places),
        runDir(osx::FileManager::defaultManager().currentDirectoryPath()),
        javaHome(File(File(places.runtimes), settings.javaVersion)),
        library(javaHome, places.launchLibrary),
        watch(places),
        runtime(runtimecheck::installed(places)),
        start(library, javaHome, settings) {}

  const install::Places& places;
  std::string runDir;
  File javaHome;
  File library;
  RuntimeStartWatch watch;
  runtimecheck::Runtime runtime;
  JavaStart start;
};

// A runtime and a jar are installed, the start directory is usable,
// nothing in the environment could make the machine load the jar early, and
// the runtime has not failed to make one lately nor been found damaged now.
bool startsWhileTheManifestTravels(InstalledJava& java, Settings& settings, bool repairDue) {
  return !settings.javaVersion.empty() && !settings.javaLauncherHash.empty() &&
         settings.startDirErrorMessage.empty() && JavaStart::mayPrepareEarly() &&
         !java.watch.suspect() && !repairDue;
}

// True when the runtime's virtual machine could not be made and the updater
// is to install it again now.
bool runInstalledJava(InstalledJava& java, Platform* platform, Settings& settings, LogFile& log) {
  if (!settings.checkValidStartDirectory(platform)) return false;
  makeRuntimeExecutable(java.javaHome, java.places, log);
  if (!java.start.prepared()) java.watch.attempting();
  // Every recorded file of the runtime is compared once the game runs, on an
  // idle thread: what it finds the next start repairs.
  java.start.run(log, [&java] { runtimecheck::checkFullyInBackground(java.runtime); });
  if (java.start.machineMade()) {
    java.watch.started();
    return false;
  }
  osx::FileManager::defaultManager().changeCurrentDirectoryPath(java.runDir);
  return java.watch.failed(log);
}

// Ends a start made ahead of the decision and puts the run directory back,
// so that what follows sees the process as it was before.
void abandonJava(InstalledJava& java) {
  if (!java.start.prepared()) return;
  java.start.abandon();
  if (java.start.machineMade()) {
    java.watch.started();
  } else if (!java.start.machineTried()) {
    java.watch.notTried();
  }
  osx::FileManager::defaultManager().changeCurrentDirectoryPath(java.runDir);
}

}  // namespace

int runLaunchDecision(int argc, char** argv, Platform* platform, Settings& settings, LogFile& log,
                      const install::Places& places, bool runtimeRepairDue) {
  InstalledJava java(places, settings);
  if (startsWhileTheManifestTravels(java, settings, runtimeRepairDue)) {
    java.watch.attempting();
    java.start.prepare();
  }
  LauncherConfiguration config(platform, settings, log);
  if (config.valid &&
      config.needsUpdate(config::installedState(settings, *platform, runtimeRepairDue)) &&
      !updatePaused(places, log)) {
    abandonJava(java);
    handOverToUpdater(argc, argv, settings, log, &config);
  } else if (config.canRunWithoutConfig() || (config.valid && !settings.javaLauncherHash.empty())) {
    if (runInstalledJava(java, platform, settings, log))
      handOverToUpdater(argc, argv, settings, log);
  } else {
    // Nothing can start (a fresh installation whose update failed, or a
    // manifest that offers nothing to install): one message, and no jar
    // that is not there.
    abandonJava(java);
    if (!config.valid || settings.checkValidStartDirectory(platform)) {
      if (config.valid)
        log << "No launcher jar is installed; there is nothing to start" << std::endl;
      platform->showMessageBox(settings.downloadFailedMessage, settings);
    }
  }
  return 0;
}

int runInstalledGame(Platform* platform, Settings& settings, LogFile& log,
                     const install::Places& places) {
  InstalledJava java(places, settings);
  if (runInstalledJava(java, platform, settings, log))
    log << "The runtime is not installed again while another update holds the installation"
        << std::endl;
  return 0;
}

}  // namespace app
