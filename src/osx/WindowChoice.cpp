#include "osx/WindowChoice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "osx/DesktopToolkit.h"

namespace osx {

namespace {

bool hasDisplay() {
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// A terminal, a pipe, a socket or a file: output somebody reads.
bool outputIsRead() {
  if (isatty(STDOUT_FILENO)) return true;
  struct stat st {};
  if (fstat(STDOUT_FILENO, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISREG(st.st_mode);
}

WindowKind choose() {
  const char* env = std::getenv("FERNWATCH_WINDOW");
  bool known = true;
  WindowKind asked = askedWindow(env, known);
  const bool forced = known && env && *env;
  if (forced && asked != WindowKind::Desktop) return asked;
  if ((forced || hasDisplay()) && DesktopToolkit::shared()) return WindowKind::Desktop;
  if (forced) return WindowKind::Terminal;
  return outputIsRead() ? WindowKind::Terminal : WindowKind::None;
}

}  // namespace

WindowKind askedWindow(const char* env, bool& known) {
  known = true;
  if (!env || !*env) return WindowKind::Desktop;
  if (std::strcmp(env, "desktop") == 0) return WindowKind::Desktop;
  if (std::strcmp(env, "terminal") == 0) return WindowKind::Terminal;
  if (std::strcmp(env, "none") == 0) return WindowKind::None;
  known = false;
  return WindowKind::Desktop;
}

WindowKind chooseWindow() {
  static const WindowKind kind = choose();
  return kind;
}

std::string windowKindName(WindowKind kind) {
  switch (kind) {
    case WindowKind::Desktop:
      return "desktop";
    case WindowKind::Terminal:
      return "terminal";
    case WindowKind::None:
      break;
  }
  return "none";
}

}  // namespace osx
