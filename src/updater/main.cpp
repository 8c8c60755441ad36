// The updater program: the update driver with a progress window on the
// desktop, in the terminal or nowhere (see updater/UpdaterWindow.h).
// It brings the installation up to date and restarts the application; its
// log is "nativeupdaterlog.txt" in the data folder (the run before's kept as
// "nativeupdaterlog.previous.txt"), so that the restarted launcher's fresh
// "nativelog.txt" leaves the record of the update alone.
#include <clocale>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/CheckConfigurationTask.h"
#include "entry/CommandLine.h"
#include "entry/Settings.h"
#include "files/File.h"
#include "files/LogFile.h"
#include "files/ReleaseStamp.h"
#include "files/RunLog.h"
#include "osx/Bundle.h"
#include "osx/CurlLibrary.h"
#include "osx/ProcessInfo.h"
#include "osx/Terminal.h"
#include "platform/PlatformOSX.h"
#include "tasks/commonMain.h"
#include "updater/DesktopWindow.h"
#include "updater/TerminalWindow.h"
#include "updater/UpdaterPlatform.h"
#include "updater/UpdaterWindow.h"

namespace {

// The release of this updater: its own stamp, else that of the launcher of
// the bundle it sits in (Contents/Fernwatch Updater.app beside
// Contents/MacOS/launcher).
std::string updaterRelease(const std::string& ownBundle) {
  std::string own = releaseStampOf(commandline::runningProgram());
  return own.empty() ? Settings::releaseOf(ownBundle + "/../MacOS/launcher") : own;
}

// Answers the command line when it asks for no update, or for one into
// this updater's own bundle: the exit code, having changed nothing.
std::optional<int> answerCommandLine(const std::vector<std::string>& arguments) {
  commandline::Verdict verdict = commandline::readUpdater(arguments);
  const std::string ownBundle = osx::Bundle::mainBundlePath();
  switch (verdict.action) {
    case commandline::Verdict::Help:
      std::cout << commandline::updaterUsage();
      return 0;
    case commandline::Verdict::Version:
      std::cout << "Fernwatch updater " << updaterRelease(ownBundle) << std::endl;
      return 0;
    case commandline::Verdict::Usage:
      std::cerr << "nativeUpdater: " << verdict.problem
                << "; nothing was changed (see nativeUpdater --help)\n";
      return commandline::kUsageExit;
    case commandline::Verdict::Run:
    case commandline::Verdict::Channel:  // the launcher's own; readUpdater never answers it
      break;
  }
  LogFile quiet("", false, true);
  PlatformOSX probe(quiet);
  std::string target = probe.getApplicationDir(arguments);
  if (commandline::isWithin(target, ownBundle)) {
    std::cerr << "nativeUpdater: " << target
              << " is inside the updater's own bundle, not an installation; nothing was "
                 "changed. Start the game, or name its installation with --nativePath and "
                 "--nativeStartupPath (see --help).\n";
    return commandline::kUsageExit;
  }
  return std::nullopt;
}

}  // namespace

int main(int /*argc*/, char** /*argv*/) {
  std::vector<std::string> arguments = osx::ProcessInfo::arguments();
  if (std::optional<int> ended = answerCommandLine(arguments)) return *ended;
  // The downloads' library loads while the log, settings and recovery are
  // made.
  osx::CurlPreload transport;
  File appData(getOSXAppFolder());
  if (!appData.exist()) appData.mkDirs();
  std::unique_ptr<LogFile> log =
      openRunLog(appData.getPath() + "/nativeupdaterlog.txt",
                 appData.getPath() + "/nativeupdaterlog.previous.txt",
                 "Fernwatch updater " + updaterRelease(osx::Bundle::mainBundlePath()));
  auto platform = std::make_unique<UpdaterPlatform>(*log);
  osx::Terminal terminal;
  // The locale the update runs in, set before the desktop toolkit's thread
  // reads it (commonMain sets the same one again).
  std::setlocale(LC_ALL, "");
  UpdaterWindow window = makeUpdaterWindow(platform.get(), terminal, *log);
  platform->setTerminalWindow(window.terminal);
  platform->setDesktopWindow(window.desktop);
  if (window.terminal) terminal.setOnInterrupt([&window] { window.terminal->interrupt(); });
  if (window.desktop) terminal.setOnInterrupt([&window] { window.desktop->interrupt(); });

  const config::CheckConfigurationMaker planning;
  commonMain(platform.get(), window.window.get(), *log, arguments, planning);

  terminal.setOnInterrupt(nullptr);
  platform->setTerminalWindow(nullptr);
  platform->setDesktopWindow(nullptr);
  window.window.reset();
  platform.reset();
  log.reset();
  return 0;
}
