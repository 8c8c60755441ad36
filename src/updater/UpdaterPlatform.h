#pragma once

#include <string>

#include "platform/PlatformOSX.h"

class DesktopWindow;
class TerminalWindow;

// The macOS platform of the updater program. Before a message box it lets
// the terminal window step aside, so that the alert, written to the same
// terminal, is not drawn over by the progress block, and closing the window
// erases the block; otherwise it is PlatformOSX unchanged. The window is borrowed; it must outlive
// its use here, or be unset first.
class UpdaterPlatform : public PlatformOSX {
 public:
  explicit UpdaterPlatform(LogFile& log);

  // nullptr unsets it. Call before the update runs, on the same thread.
  void setTerminalWindow(TerminalWindow* window) { mTerminalWindow = window; }
  // The same for a desktop window, which closing takes off the screen.
  void setDesktopWindow(DesktopWindow* window) { mDesktopWindow = window; }
  void showMessageBox(std::string text, Settings& settings) override;
  void closeWindow() override;

 private:
  TerminalWindow* mTerminalWindow = nullptr;
  DesktopWindow* mDesktopWindow = nullptr;
};
