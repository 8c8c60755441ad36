#pragma once

#include <functional>
#include <utility>

#include "tasks/Window.h"

// Installs a close handler on a window for the lifetime of the scope and
// installs an empty handler when the scope ends. Place it after the state the
// handler refers to, so that the handler is gone (and no longer running)
// before that state is destroyed. The window must outlive the scope.
class CloseHandlerScope {
 public:
  CloseHandlerScope(Window& window, std::function<void()> handler) : mWindow(window) {
    mWindow.setOnClose(std::move(handler));
  }
  ~CloseHandlerScope() { mWindow.setOnClose(nullptr); }

  CloseHandlerScope(const CloseHandlerScope&) = delete;
  CloseHandlerScope& operator=(const CloseHandlerScope&) = delete;

 private:
  Window& mWindow;
};
