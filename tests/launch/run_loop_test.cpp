/*
 * Exercises osx::RunLoop across threads: one loop per thread, stopping, waking and performing
 * sources. A loop without sources returns from run at once, so tests that need a waiting loop add
 * a source first. The loop runs on a new thread, which hands its pointer to the test thread
 * through a promise; the test then calls stop, wakeUp or signal from outside.
 */
#include "osx/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The source keeps only a raw pointer to count, so count must outlive the loop's use of it.
std::shared_ptr<osx::RunLoopSource> sourceCounting(std::atomic<int>& count) {
  osx::RunLoopSourceContext context;
  context.info = &count;
  context.perform = [](void* info) { ++*static_cast<std::atomic<int>*>(info); };
  return osx::RunLoopSource::create(context);
}

// Runs the current thread's loop with one source on a new thread and
// answers that loop and the future of the run.
struct LoopThread {
  LoopThread() {
    // Needs launch::async: a deferred task would not start, and the wait for the loop pointer
    // below would never end.
    done = std::async(std::launch::async, [this] {
      osx::RunLoop* self = osx::RunLoop::current();
      self->addSource(sourceCounting(performed), osx::RunLoop::CommonModes);
      // Published only after the source is added, so run has something to wait for. A stop that
      // arrives before run is remembered.
      loop.set_value(self);
      self->run();
      return std::this_thread::get_id();
    });
    runLoop = loop.get_future().get();
  }
  std::atomic<int> performed{0};
  std::promise<osx::RunLoop*> loop;
  osx::RunLoop* runLoop = nullptr;
  // Declared last and so destroyed first: the future's destructor waits for the thread, which
  // still uses the members above.
  std::future<std::thread::id> done;
};

TEST(RunLoopTest, EachThreadHasItsOwnLoop) {
  osx::RunLoop* mine = osx::RunLoop::current();
  EXPECT_EQ(mine, osx::RunLoop::current());
  osx::RunLoop* other =
      std::async(std::launch::async, [] { return osx::RunLoop::current(); }).get();
  EXPECT_NE(mine, other);
}

TEST(RunLoopTest, RunWithoutSourcesReturnsAtOnce) {
  std::async(std::launch::async, [] { osx::RunLoop::current()->run(); }).wait();
}

TEST(RunLoopTest, StopFromAnotherThreadEndsRun) {
  LoopThread t;
  // Still running after 100ms shows that run really waits; the 10s below is only an upper limit.
  EXPECT_EQ(t.done.wait_for(100ms), std::future_status::timeout);
  t.runLoop->stop();
  ASSERT_EQ(t.done.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(t.performed, 0);
}

TEST(RunLoopTest, StopBeforeRunIsRememberedOnce) {
  std::async(std::launch::async, [] {
    osx::RunLoop* loop = osx::RunLoop::current();
    std::atomic<int> performed{0};
    loop->addSource(sourceCounting(performed), osx::RunLoop::CommonModes);
    std::thread([loop] { loop->stop(); }).join();
    loop->run();  // returns at once: the stop came first
    // The remembered stop is used up: the next run waits for a new one.
    auto stopper = std::async(std::launch::async, [loop] {
      std::this_thread::sleep_for(50ms);
      loop->stop();
    });
    auto begin = std::chrono::steady_clock::now();
    loop->run();
    // The stopper's 50ms may begin slightly before the clock is read, hence the lower bound of
    // 40ms.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 40ms);
  }).wait();
}

TEST(RunLoopTest, SignalledSourcePerformsOnTheLoopThread) {
  std::atomic<std::thread::id> performer;
  // perform is a plain function pointer and its lambda cannot capture, so it reaches performer
  // through a static.
  static std::atomic<std::thread::id>* where = nullptr;
  where = &performer;
  std::promise<osx::RunLoop*> ready;
  std::shared_ptr<osx::RunLoopSource> source;
  osx::RunLoopSourceContext context;
  context.perform = [](void*) { *where = std::this_thread::get_id(); };
  source = osx::RunLoopSource::create(context);
  auto loopThread = std::async(std::launch::async, [&] {
    osx::RunLoop* loop = osx::RunLoop::current();
    loop->addSource(source, osx::RunLoop::DefaultMode);
    ready.set_value(loop);
    loop->run();
    return std::this_thread::get_id();
  });
  osx::RunLoop* loop = ready.get_future().get();
  source->signal();
  loop->wakeUp();
  // Polls for about 5s at least (1000 times 5ms) before giving up. Stopping earlier could end run
  // before the source was performed.
  for (int i = 0; i < 1000 && performer.load() == std::thread::id(); ++i) {
    std::this_thread::sleep_for(5ms);
  }
  loop->stop();
  std::thread::id loopId = loopThread.get();
  EXPECT_EQ(performer.load(), loopId);
}

TEST(RunLoopTest, WakeUpWithoutSignalPerformsNothing) {
  LoopThread t;
  t.runLoop->wakeUp();
  std::this_thread::sleep_for(20ms);
  t.runLoop->stop();
  // Once the thread has ended, the count can no longer change.
  t.done.wait();
  EXPECT_EQ(t.performed, 0);
}

}  // namespace
