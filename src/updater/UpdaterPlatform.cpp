/*
 * Adjusts the progress display first and then hands each call on to PlatformOSX, which does the
 * platform's own work; a window that is not set is passed over.
 */
#include "updater/UpdaterPlatform.h"

#include <utility>

#include "updater/DesktopWindow.h"
#include "updater/TerminalWindow.h"

UpdaterPlatform::UpdaterPlatform(LogFile& log) : PlatformOSX(log) {}

void UpdaterPlatform::showMessageBox(std::string text, Settings& settings) {
  if (mTerminalWindow) mTerminalWindow->stepAside();
  PlatformOSX::showMessageBox(std::move(text), settings);
}

void UpdaterPlatform::closeWindow() {
  if (mTerminalWindow) mTerminalWindow->clear();
  if (mDesktopWindow) mDesktopWindow->close();
  PlatformOSX::closeWindow();
}
