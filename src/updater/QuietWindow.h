#pragma once

#include <string>

#include "tasks/Window.h"

// The progress window where nobody can see one (no display, no terminal,
// or FERNWATCH_WINDOW=none): shows nothing; the log keeps the record. Its
// close handler is never asked for. Any thread.
class QuietWindow : public Window {
 public:
  using Window::Window;

  void setProgress(int) override {}
  void setStatusText(std::string) override {}
  void setDetailText(std::string) override {}
  void show() override {}
};
