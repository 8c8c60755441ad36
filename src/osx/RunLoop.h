#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace osx {

// What a run-loop source does when it has been signalled: perform(info) is
// called on the thread that runs the loop. Only version 0 is known.
struct RunLoopSourceContext {
  long version = 0;
  void* info = nullptr;
  void (*perform)(void* info) = nullptr;
};

// Stand-in for a run-loop input source. Created with a context; shared
// between its creator and every loop it was added to, so releasing the
// creator's reference while it is in a loop is safe. signal() may be called
// from any thread; the loop must then be woken (RunLoop::wakeUp) to notice.
class RunLoopSource {
 public:
  static std::shared_ptr<RunLoopSource> create(const RunLoopSourceContext& context);
  explicit RunLoopSource(const RunLoopSourceContext& context) : mContext(context) {}

  void signal();
  // Clears the signal and answers whether it was set.
  bool takeSignal();
  void perform() const;

 private:
  RunLoopSourceContext mContext;
  std::mutex mMutex;
  bool mSignalled = false;
};

// Stand-in for a thread's run loop. Each thread has exactly one, made on the
// first call of current() on that thread and alive until the thread ends;
// other threads may hold the pointer while that thread lives.
//
// run() is called only on the loop's own thread. It returns at once when the
// loop has no source; otherwise it serves signalled sources until stop() is
// called. stop() and wakeUp() may be called from any thread. A stop requested
// while the loop is not running is remembered: the next run() consumes it and
// returns at once, so a stop that races ahead of run() is never lost.
class RunLoop {
 public:
  enum Mode { DefaultMode, CommonModes };

  static RunLoop* current();

  // The loop keeps a reference to the source until the loop ends.
  void addSource(const std::shared_ptr<RunLoopSource>& source, Mode mode);
  void run();
  void stop();
  void wakeUp();

 private:
  void performSignalled(std::unique_lock<std::mutex>& lock);

  std::mutex mMutex;
  std::condition_variable mCondition;
  std::vector<std::shared_ptr<RunLoopSource>> mSources;
  bool mStopRequested = false;
  bool mWoken = false;
};

}  // namespace osx
