#include "tasks/Window.h"

#include <utility>

Window::Window(Platform* platform) : mPlatform(platform) {}

Window::~Window() = default;

void Window::setIndeterminate(bool) {}

void Window::setOnClose(std::function<void()> handler) {
  std::lock_guard<std::recursive_mutex> hold(mOnCloseLock);
  mOnClose = std::move(handler);
}

void Window::requestClose() {
  std::lock_guard<std::recursive_mutex> hold(mOnCloseLock);
  // A copy, so that a handler which replaces itself stays alive while it runs.
  std::function<void()> handler = mOnClose;
  if (handler) handler();
}
