// The installation lock tells whether it had to wait for another holder:
// the launcher and the updater decide by it whether another start is
// already updating or starting the game.
#include "install/InstallLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/TempDir.h"

namespace fwtest {
namespace {

using std::chrono::milliseconds;

TEST(InstallLock, SaysWhetherItWaitedForAnotherHolder) {
  TempDir dir;
  const std::string path = dir / "updater.lock";
  struct Case {
    const char* name;
    bool heldByOther;
    int releasedAfterMs;  // -1: the other holder keeps it
    int waitMs;
    InstallLock::Outcome outcome;
    bool waited;
  };
  const Case kCases[] = {
      {"free", false, -1, 0, InstallLock::Outcome::Held, false},
      {"let go within the wait", true, 50, 5000, InstallLock::Outcome::Held, true},
      {"kept all the wait", true, -1, 100, InstallLock::Outcome::Busy, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    InstallLock other(path);
    if (c.heldByOther) {
      ASSERT_EQ(other.acquire(milliseconds(0)), InstallLock::Outcome::Held);
    }
    std::thread releaser;
    if (c.releasedAfterMs >= 0) {
      releaser = std::thread([&other, &c] {
        std::this_thread::sleep_for(milliseconds(c.releasedAfterMs));
        other.release();
      });
    }
    InstallLock lock(path);
    EXPECT_EQ(lock.acquire(milliseconds(c.waitMs)), c.outcome);
    EXPECT_EQ(lock.waited(), c.waited);
    EXPECT_EQ(lock.held(), c.outcome == InstallLock::Outcome::Held);
    if (releaser.joinable()) releaser.join();
    // Taken again once it is free, it did not wait.
    lock.release();
    other.release();
    EXPECT_EQ(lock.acquire(milliseconds(0)), InstallLock::Outcome::Held);
    EXPECT_FALSE(lock.waited());
  }
}

}  // namespace
}  // namespace fwtest
