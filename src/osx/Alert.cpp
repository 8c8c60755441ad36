/*
 * Shows an alert on the desktop or, failing that, on standard error.
 */
#include "osx/Alert.h"

#include <unistd.h>

#include <cstdio>

#include "osx/DesktopToolkit.h"
#include "osx/WindowChoice.h"

namespace osx {

int Alert::runModal() {
  const WindowKind kind = chooseWindow();
  // A message box that reports failure falls through to the text output.
  if (kind == WindowKind::Desktop &&
      DesktopToolkit::shared()->runMessageBox(mMessage, mInformative))
    return 0;
  std::fprintf(stderr, "%s\n%s\n", mMessage.c_str(), mInformative.c_str());
  if (kind != WindowKind::None && isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "[%s] ", mButtons.empty() ? "OK" : mButtons.front().c_str());
    std::fflush(stderr);
    // An int, so that EOF stays distinct from every character.
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
  }
  std::fflush(stderr);
  return 0;
}

}  // namespace osx
