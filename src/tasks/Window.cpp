#include "tasks/Window.h"

#include <utility>

Window::Window(Platform* platform) : mPlatform(platform) {}

Window::~Window() = default;

void Window::setIndeterminate(bool) {}

void Window::setOnClose(std::function<void()> handler) {
  fw::RecursiveMutexLock hold(mOnCloseLock);
  mOnClose = std::move(handler);
}

void Window::requestClose() {
  fw::RecursiveMutexLock hold(mOnCloseLock);
  // A copy, so that a handler which replaces itself stays alive while it runs.
  std::function<void()> handler = mOnClose;
  if (handler) handler();
}
