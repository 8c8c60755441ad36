// The updater program: the update driver with a terminal progress window.
// It brings the installation up to date and restarts the application; its
// log is "nativeupdaterlog.txt" in the data folder, so that the restarted
// launcher's fresh "nativelog.txt" leaves the record of the update alone.
#include <memory>
#include <string>
#include <vector>

#include "files/File.h"
#include "files/LogFile.h"
#include "osx/CurlLibrary.h"
#include "osx/ProcessInfo.h"
#include "osx/Terminal.h"
#include "platform/PlatformOSX.h"
#include "tasks/commonMain.h"
#include "updater/TerminalWindow.h"
#include "updater/UpdaterPlatform.h"

int main(int /*argc*/, char** /*argv*/) {
  // The downloads' library loads while the log, settings and recovery are
  // made.
  osx::CurlPreload transport;
  File appData(getOSXAppFolder());
  if (!appData.exist()) appData.mkDirs();
  auto log = std::make_unique<LogFile>(appData.getPath() + "/nativeupdaterlog.txt", false, false);
  auto platform = std::make_unique<UpdaterPlatform>(*log);
  osx::Terminal terminal;
  auto window = std::make_unique<TerminalWindow>(platform.get(), terminal);
  platform->setTerminalWindow(window.get());
  terminal.setOnInterrupt([&window] { window->interrupt(); });

  std::vector<std::string> arguments = osx::ProcessInfo::arguments();
  commonMain(platform.get(), window.get(), *log, arguments);

  terminal.setOnInterrupt(nullptr);
  platform->setTerminalWindow(nullptr);
  window.reset();
  platform.reset();
  log.reset();
  return 0;
}
