/*
 * Makes the progress window and logs which kind it became. When no desktop window can be made,
 * kind is changed to Terminal before the next branch tests it, so the log line and the borrowed
 * pointers agree with the window that exists.
 */
#include "updater/UpdaterWindow.h"

#include <ostream>
#include <string>

#include "files/LogFile.h"
#include "osx/DesktopToolkit.h"
#include "updater/DesktopWindow.h"
#include "updater/QuietWindow.h"
#include "updater/TerminalWindow.h"

UpdaterWindow makeUpdaterWindow(Platform* platform, osx::Terminal& terminal, LogFile& log) {
  UpdaterWindow made;
  made.kind = osx::chooseWindow();
  if (made.kind == osx::WindowKind::Desktop) {
    if (std::unique_ptr<DesktopWindow> desktop =
            DesktopWindow::open(platform, *osx::DesktopToolkit::shared())) {
      // Taken before the move, which leaves desktop empty.
      made.desktop = desktop.get();
      made.window = std::move(desktop);
    } else {
      made.kind = osx::WindowKind::Terminal;
    }
  }
  if (made.kind == osx::WindowKind::Terminal) {
    auto drawn = std::make_unique<TerminalWindow>(platform, terminal);
    made.terminal = drawn.get();
    made.window = std::move(drawn);
  } else if (made.kind == osx::WindowKind::None) {
    made.window = std::make_unique<QuietWindow>(platform);
  }
  std::string line = "Progress window: " + osx::windowKindName(made.kind);
  // Asked for both after a failed open() and when another kind was chosen from the start; an empty
  // answer adds nothing.
  std::string why = made.kind == osx::WindowKind::Desktop ? "" : osx::DesktopToolkit::failure();
  if (!why.empty()) line += " (no desktop window: " + why + ")";
  log << line << std::endl;
  return made;
}
