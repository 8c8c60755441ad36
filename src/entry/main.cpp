// The native launcher: prepares the data folder, log, platform and
// settings, then decides between the updater, the Java start and a message.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/LaunchDecision.h"
#include "config/ManifestFetch.h"
#include "config/ManifestHandover.h"
#include "entry/Channel.h"
#include "entry/CommandLine.h"
#include "entry/InstallPlaces.h"
#include "entry/Settings.h"
#include "files/File.h"
#include "files/LogFile.h"
#include "files/RunLog.h"
#include "install/StartupRecovery.h"
#include "osx/CurlLibrary.h"
#include "osx/ProcessInfo.h"
#include "platform/PlatformOSX.h"

namespace {

// Answers "--help" and "--version" (the exit code, having changed
// nothing), and "--channel NAME" (the channel chosen, or nothing changed).
std::optional<int> answerCommandLine() {
  commandline::Verdict verdict = commandline::readLauncher(osx::ProcessInfo::arguments());
  if (verdict.action == commandline::Verdict::Help) {
    std::cout << commandline::launcherUsage();
    return 0;
  }
  if (verdict.action == commandline::Verdict::Version) {
    std::cout << "Fernwatch launcher " << Settings::releaseOf(commandline::runningProgram())
              << std::endl;
    return 0;
  }
  if (verdict.action == commandline::Verdict::Usage) {
    std::cerr << "launcher: " << verdict.problem << "; nothing was changed" << std::endl;
    return commandline::kUsageExit;
  }
  if (verdict.action == commandline::Verdict::Channel) {
    File appData(getOSXAppFolder());
    if (!appData.exist()) appData.mkDirs();
    const std::string problem = entry::chooseChannel(appData.getPath(), verdict.channel);
    if (!problem.empty()) {
      std::cerr << "launcher: " << problem << "; the channel is as it was" << std::endl;
      return 1;
    }
    if (verdict.channel == entry::kDefaultChannel)
      std::cout << "Channel: default; the next start updates from the default manifest"
                << std::endl;
    else
      std::cout << "Channel: " << verdict.channel << "; the next start updates from the "
                << verdict.channel << " channel's manifest" << std::endl;
    return 0;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> ended = answerCommandLine()) return *ended;
  // The manifest request's library loads while the data folder, log and
  // settings are made: in a helper process, so that the Java start, which
  // creates threads and loads libraries, never waits for the dynamic
  // loader's lock while it loads; in this process when no helper can be had.
  // Neither when the updater handed the manifest on, since then there may be
  // no request at all.
  std::unique_ptr<osx::CurlPreload> transport;
  if (!ManifestHandover::offered() && !ManifestFetch::startHelper())
    transport = std::make_unique<osx::CurlPreload>();
  File appData(getOSXAppFolder());
  if (!appData.exist()) appData.mkDirs();
  // The log of the launcher that handed over to the updater becomes the
  // previous one when the updater restarts this program.
  std::unique_ptr<LogFile> log = openRunLog(
      appData.getPath() + "/nativelog.txt", appData.getPath() + "/nativelog.previous.txt",
      "Fernwatch launcher " + Settings::releaseOf(commandline::runningProgram()));
  std::unique_ptr<Platform> platform = std::make_unique<PlatformOSX>(*log);
  auto arguments = std::make_unique<std::vector<std::string>>(osx::ProcessInfo::arguments());
  auto settings =
      std::make_unique<Settings>(platform.get(), *arguments, Settings::Digests::Cached, log.get());
  printRuntimeInfo(platform.get(), *log, *settings);

  int exitCode = -1;
  if (!settings->executablePath.isWriteable()) {
    platform->showMessageBox(settings->notWritableMessage, *settings);
  } else {
    const install::Places places = entry::installPlaces(platform.get(), *settings);
    install::RecoveryAtLaunch recovery = recoverInstallationAtLaunch(places, *log);
    switch (recovery.next) {
      case LaunchRecovery::Proceed:
        exitCode = app::runLaunchDecision(argc, argv, platform.get(), *settings, *log, places,
                                          recovery.runtimeRepairDue);
        break;
      case LaunchRecovery::StartInstalled:
        exitCode = app::runInstalledGame(platform.get(), *settings, *log, places);
        break;
      case LaunchRecovery::UpdateRunning:
        platform->showMessageBox(settings->updateRunningMessage, *settings);
        exitCode = 0;
        break;
      case LaunchRecovery::End:
        exitCode = 0;
        break;
    }
  }
  settings.reset();
  arguments.reset();
  platform.reset();
  log.reset();
  transport.reset();
  ManifestFetch::stopHelper();
  return exitCode;
}
