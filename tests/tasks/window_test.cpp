/*
 * Tests how a Window keeps, replaces and calls its close handler. The first tests count calls on
 * one thread; the CloseHandlerScope tests let a second thread request closes while the main thread
 * sets and removes handlers. They expect that once a handler is removed, it is neither running nor
 * called again.
 */
#include "tasks/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "support/RecordingWindow.h"
#include "tasks/CloseHandlerScope.h"

namespace fwtest {
namespace {

// A window that overrides only the pure operations.
class PlainWindow : public Window {
 public:
  PlainWindow() : Window(nullptr) {}
  void setProgress(int) override {}
  void setStatusText(std::string) override {}
  void setDetailText(std::string) override {}
  void show() override {}
};

TEST(Window, SetIndeterminateInTheBaseDoesNothing) {
  PlainWindow w;
  int closes = 0;
  w.setOnClose([&] { ++closes; });
  w.setIndeterminate(true);
  w.setIndeterminate(false);
  // Shows that the handler is still set after both setIndeterminate calls.
  w.requestClose();
  EXPECT_EQ(closes, 1);
}

TEST(Window, ASecondHandlerReplacesTheFirst) {
  RecordingWindow w;
  int first = 0, second = 0;
  w.setOnClose([&] { ++first; });
  w.setOnClose([&] { ++second; });
  w.close();
  w.close();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 2);
}

TEST(Window, ACloseWithoutHandlerIsHarmless) {
  RecordingWindow w;
  w.close();
  w.setOnClose([] {});
  w.setOnClose(nullptr);
  w.close();
  EXPECT_TRUE(w.calls().empty());
}

TEST(Window, AHandlerMayReplaceItselfWhileRunning) {
  RecordingWindow w;
  int runs = 0;
  // The handler calls setOnClose from inside its own call, so a window holding a non-recursive
  // lock during the call would deadlock here.
  w.setOnClose([&] {
    ++runs;
    w.setOnClose(nullptr);
  });
  w.close();
  w.close();
  EXPECT_EQ(runs, 1);
}

// The state a scoped handler refers to ends right after the scope; a close
// request from another thread must either finish before that or never reach
// the handler again.
TEST(CloseHandlerScope, NoCloseReachesStateAfterTheScopeEnded) {
  RecordingWindow w;
  std::atomic<bool> stop{false};
  std::atomic<int> lateCalls{0};
  std::thread user([&] {
    while (!stop) w.close();
  });
  for (int i = 0; i < 2000; ++i) {
    // The handler shares ownership of the flag, so a late call would read false and be counted
    // instead of touching freed memory.
    auto alive = std::make_shared<std::atomic<bool>>(true);
    {
      CloseHandlerScope scope(w, [alive, &lateCalls] {
        if (!*alive) lateCalls.fetch_add(1);
      });
      // Gives the other thread a chance to close while the handler is set.
      std::this_thread::yield();
    }
    *alive = false;
  }
  stop = true;
  user.join();
  EXPECT_EQ(lateCalls.load(), 0);
}

TEST(CloseHandlerScope, SetOnCloseWaitsForARunningHandler) {
  RecordingWindow w;
  std::atomic<bool> entered{false}, finished{false};
  w.setOnClose([&] {
    entered = true;
    // Keeps the handler busy while the main thread calls setOnClose; without the wait, finished
    // would still be false at the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    finished = true;
  });
  std::thread user([&] { w.close(); });
  while (!entered) std::this_thread::yield();
  w.setOnClose(nullptr);
  EXPECT_TRUE(finished);
  user.join();
}

}  // namespace
}  // namespace fwtest
