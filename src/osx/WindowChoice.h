#pragma once

#include <string>

namespace osx {

// Where this process shows its progress and its message boxes.
enum class WindowKind {
  Desktop,   // a window of the desktop toolkit (DesktopToolkit)
  Terminal,  // lines on standard output; message boxes on standard error
  None,      // the log only; a message box waits for nobody
};

// The kind for this process, chosen once and then kept:
// FERNWATCH_WINDOW=desktop|terminal|none forces one (desktop falls back to
// terminal when the toolkit cannot open the display). Otherwise: desktop
// when DISPLAY or WAYLAND_DISPLAY is set and the toolkit opens it; else
// terminal when standard output is a terminal, a pipe, a socket or a file
// (someone reads it); else (closed, /dev/null) none. The first call may
// load the toolkit (see DesktopToolkit); when neither variable is set it
// loads nothing. Any thread; concurrent first calls wait for one choice.
WindowKind chooseWindow();

// The kind env (FERNWATCH_WINDOW's value, null when unset) asks for,
// defaulting to Desktop (meaning: look for a display) when it names none;
// known is false for a value that is not one of the three.
WindowKind askedWindow(const char* env, bool& known);

// "desktop", "terminal" or "none".
std::string windowKindName(WindowKind kind);

}  // namespace osx
