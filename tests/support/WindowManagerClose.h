#pragma once

// What a window manager sends when the user closes a window with its close
// button: a WM_PROTOCOLS client message naming WM_DELETE_WINDOW, to the X
// window with id window on display (":N"). Debian's libx11-dev.
//
// Test support: calls the X library directly.
#include <X11/Xlib.h>

#include <string>

namespace fwtest {

// False when the display cannot be opened or the message not sent.
inline bool askWindowToClose(const std::string& display, unsigned long window) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  Status sent = XSendEvent(x, window, False, NoEventMask, &event);
  XSync(x, False);
  XCloseDisplay(x);
  return sent != 0;
}

}  // namespace fwtest
