#pragma once

#include <memory>

#include "osx/WindowChoice.h"

class DesktopWindow;
class LogFile;
class Platform;
class TerminalWindow;
class Window;

namespace osx {
class Terminal;
}

// The updater's progress window of the kind osx::chooseWindow picks: the
// desktop window (on screen at once), the terminal window, or the quiet one.
// A desktop window the toolkit cannot make gives way to the terminal
// window. window owns it; terminal or desktop names it when it is of that
// kind (for the platform's message boxes and for Ctrl-C), else null. The
// terminal and the platform are borrowed and must outlive the window.
struct UpdaterWindow {
  osx::WindowKind kind = osx::WindowKind::None;
  std::unique_ptr<Window> window;
  TerminalWindow* terminal = nullptr;
  DesktopWindow* desktop = nullptr;
};

// Writes one line naming the kind (and, when a display was asked for but
// could not be had, why) to log.
UpdaterWindow makeUpdaterWindow(Platform* platform, osx::Terminal& terminal, LogFile& log);
