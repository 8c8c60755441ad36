#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tasks/Window.h"

namespace fwtest {

// A Window for tests that records every display call, from any thread, in
// the order the calls arrive.
//
// Each call is a Call: the operation's name ("show", "setProgress",
// "setStatusText", "setDetailText", "setIndeterminate"), its argument as
// text (percent and flag as decimal numbers, "" for show) and the
// steady-clock time it arrived. names() gives "name(arg)" strings, e.g.
// "setStatusText(Downloading)", "setProgress(50)", "setIndeterminate(1)".
//
// onCall, when set before the window is used, is called after each call was
// recorded, on the calling thread and outside the window's lock; a test can
// use it to simulate the user, e.g. close() on the first progress update.
// close() runs the installed close handler as the user's close request
// would (Window::requestClose).
class RecordingWindow : public Window {
 public:
  struct Call {
    std::string name;
    std::string arg;
    std::chrono::steady_clock::time_point at;
  };

  explicit RecordingWindow(Platform* platform = nullptr) : Window(platform) {}

  void setProgress(int percent) override { record("setProgress", std::to_string(percent)); }
  void setStatusText(std::string text) override { record("setStatusText", std::move(text)); }
  void setDetailText(std::string text) override { record("setDetailText", std::move(text)); }
  void show() override { record("show", ""); }
  void setIndeterminate(bool on) override { record("setIndeterminate", on ? "1" : "0"); }

  void close() { requestClose(); }

  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> hold(mLock);
    return mCalls;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Call& c : calls()) out.push_back(c.name + "(" + c.arg + ")");
    return out;
  }
  // The calls with the given operation name, in order.
  std::vector<Call> callsNamed(const std::string& name) const {
    std::vector<Call> out;
    for (const Call& c : calls()) {
      if (c.name == name) out.push_back(c);
    }
    return out;
  }

  std::function<void(const Call&)> onCall;

 private:
  void record(std::string name, std::string arg) {
    Call call{std::move(name), std::move(arg), std::chrono::steady_clock::now()};
    {
      std::lock_guard<std::mutex> hold(mLock);
      mCalls.push_back(call);
    }
    if (onCall) onCall(call);
  }

  mutable std::mutex mLock;
  std::vector<Call> mCalls;
};

}  // namespace fwtest
