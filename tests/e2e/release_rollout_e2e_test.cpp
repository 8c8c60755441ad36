// A release published with a rollout, through the real launcher, updater and
// Java: an installation whose share the rollout has not reached keeps its
// installed version and starts it; once reached, it updates; a fresh
// installation takes the release at once.
#include <chrono>
#include <string>

#include "E2eFixture.h"
#include "config/ReleaseRollout.h"

namespace e2e {
namespace {

// The time hours from now (before now when negative), as build takes it.
std::string hoursFromNow(int hours) {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return config::utcText(now + std::chrono::hours(hours));
}

class RolloutTest : public EndToEndTest {
 protected:
  void setShare(int share) {
    fwtest::writeFile(data + "/rollout-share", std::to_string(share) + "\n");
  }
  std::string logs() {
    return fwtest::readFile(data + "/nativelog.txt") + "\n" +
           fwtest::readFile(data + "/nativeupdaterlog.txt");
  }
};

TEST_F(RolloutTest, AFreshInstallationTakesAReleaseWhoseRolloutHasNotBegun) {
  ReleaseRecipe first;
  first.extraArgs = {"--rollout-hours", "24", "--rollout-start", hoursFromNow(48)};
  publishOrFail(first);
  auto result = start();
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
  EXPECT_EQ(jarSha1(), File(sampleJar("r1")).getSHA1());
  EXPECT_TRUE(has(logs(), "Release r1 is rolling out: this installation's share")) << logs();
  EXPECT_TRUE(has(logs(), "(nothing installed can run: this installation takes it now)")) << logs();
}

// The rollout began ten hours ago over 24 hours: shares up to 41 are
// reached, share 50 only in two hours.
TEST_F(RolloutTest, AShareNotReachedKeepsTheInstalledVersionUntilItIs) {
  ASSERT_NO_FATAL_FAILURE(install(ReleaseRecipe{}));
  ReleaseRecipe next;
  next.name = "r2";
  next.nativeName = "r1";
  next.jarRelease = "r2";
  next.extraArgs = {"--rollout-hours", "24", "--rollout-start", hoursFromNow(-10)};
  publishOrFail(next);

  setShare(50);
  auto kept = start();
  ASSERT_FALSE(kept.timedOut) << kept.output;
  EXPECT_TRUE(has(kept.output, sampleLine("r1"))) << kept.output;
  EXPECT_FALSE(has(kept.output, sampleLine("r2"))) << kept.output;
  EXPECT_EQ(jarSha1(), File(sampleJar("r1")).getSHA1());
  EXPECT_EQ(requestsFor(jarFile("r2")), 0);
  EXPECT_TRUE(has(logs(), "Release r2 is rolling out: this installation's share 50 is reached at "))
      << logs();
  EXPECT_TRUE(has(logs(), "; keeping the installed version")) << logs();
  EXPECT_EQ(fwtest::readFile(data + "/rollout-share"), "50\n");

  setShare(40);
  auto updated = start();
  ASSERT_FALSE(updated.timedOut) << updated.output;
  EXPECT_TRUE(has(updated.output, sampleLine("r2"))) << updated.output;
  EXPECT_EQ(jarSha1(), File(sampleJar("r2")).getSHA1());
  EXPECT_EQ(requestsFor(jarFile("r2")), 1);
  EXPECT_TRUE(has(logs(), "Release r2 is rolling out: this installation's share 40 was reached at"))
      << logs();
}

// A rollout is halted by a release of the previous items with a higher
// sequence: the installations the rollout reached go back, the others have
// nothing to do.
TEST_F(RolloutTest, AHaltingReleaseOfThePreviousItemsTakesReachedInstallationsBack) {
  ASSERT_NO_FATAL_FAILURE(install(ReleaseRecipe{}));
  ReleaseRecipe bad;
  bad.name = "r2";
  bad.nativeName = "r1";
  bad.jarRelease = "r2";
  bad.extraArgs = {"--rollout-hours", "24", "--rollout-start", hoursFromNow(-10)};
  publishOrFail(bad);
  setShare(40);
  auto reached = start();
  ASSERT_TRUE(has(reached.output, sampleLine("r2"))) << reached.output;

  ReleaseRecipe halt;  // r1's inputs under a new name
  halt.name = "r2-halt";
  halt.nativeName = "r1";
  halt.jarRelease = "r1";
  publishOrFail(halt);
  server.clearRequests();
  auto back = start();
  ASSERT_FALSE(back.timedOut) << back.output;
  EXPECT_TRUE(has(back.output, sampleLine("r1"))) << back.output;
  EXPECT_EQ(jarSha1(), File(sampleJar("r1")).getSHA1());
  // The native launcher is r1's: only the jar came back.
  EXPECT_EQ(requestsFor(packageFile("r1")), 0);
  EXPECT_EQ(requestsFor(packageFile("r2-halt")), 0);
  EXPECT_EQ(requestsFor(jarFile("r2-halt")), 1);
}

}  // namespace
}  // namespace e2e
