#pragma once

#include <functional>
#include <memory>
#include <string>

namespace osx {

// What a desktop progress window shows: a status line, a detail line and a
// bar that shows percent (0..100) or, when indeterminate, keeps moving.
struct ProgressPicture {
  std::string status;
  std::string detail;
  int percent = 0;
  bool indeterminate = false;

  bool operator==(const ProgressPicture&) const = default;
};

// A progress window of the desktop toolkit (see DesktopToolkit::openProgress):
// the title, the picture's lines and bar, and a "Cancel" button.
//
// Threads: show() may be called from any thread, also from several at once;
// it stores the picture and returns without waiting for the toolkit's
// thread, which draws the newest picture at most about 30 times a second
// (the indeterminate bar moves about 10 times a second). The cancel handler
// given to openProgress runs on the toolkit's thread when the user presses
// "Cancel" or asks the window manager to close the window (the window then
// stays, its button disabled, until it is closed); it must be short and must
// not wait for the toolkit's thread. close() takes the window off the screen
// and returns once it is gone (or after a second when the toolkit's thread
// does not answer); after close() the handler never runs again. The
// destructor closes.
class DesktopProgress {
 public:
  virtual ~DesktopProgress() = default;
  virtual void show(const ProgressPicture& picture) = 0;
  virtual void close() = 0;
};

// The desktop toolkit, GTK 3 (Debian's libgtk-3-0, soname libgtk-3.so.0),
// opened with the dynamic loader when the first window or message box is
// shown, never linked: a start that shows nothing maps none of its some 60
// libraries. Its functions are resolved by name; only the development
// headers' types are used at build time.
//
// The toolkit runs on a thread of its own that opens the display and then
// runs the toolkit's main loop for the rest of the process; every toolkit
// call is made on that thread. The loaded library is never closed. The
// toolkit reads the process's locale (it never sets it): a program sets its
// locale before the first window or message box, and changes it only while
// none is being made.
//
// Failure: shared() answers null when the library cannot be loaded, lacks a
// function, or the display (X11's DISPLAY or Wayland's WAYLAND_DISPLAY)
// cannot be opened; failure() then says which ("" while shared() has not
// been called: failure() never loads). Threads: shared() and failure() from
// any thread; the first call of shared() loads while concurrent first calls
// wait, and the answer stays for the life of the process.
class DesktopToolkit {
 public:
  static constexpr const char* kSoname = "libgtk-3.so.0";

  static DesktopToolkit* shared();
  static std::string failure();

  virtual ~DesktopToolkit() = default;

  // A window titled title, on screen at once with picture; returns once the
  // toolkit has made it (at most about two seconds); null when the toolkit
  // could not make it. onCancel: see DesktopProgress. Any thread but the
  // toolkit's.
  virtual std::unique_ptr<DesktopProgress> openProgress(const std::string& title,
                                                        const ProgressPicture& picture,
                                                        std::function<void()> onCancel) = 0;
  // A modal warning titled title with text and one "OK" button (Return
  // presses it); returns when the user dismissed it. False, at once, when it
  // could not be shown. Any thread but the toolkit's.
  virtual bool runMessageBox(const std::string& title, const std::string& text) = 0;
};

}  // namespace osx
