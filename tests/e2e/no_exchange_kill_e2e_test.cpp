// A native update on a file system that cannot exchange two paths (strace
// answers every renameat2 with EINVAL, as such a file system does), the
// updater killed right after the first rename of the swap (and after a
// later one): the bundle still has its launcher program, and the next
// start, on the same file system, finishes the installation and runs the
// new release. The
// product renames and removes files by names it read back from its
// journal, so the whole chain runs in the sandbox whose root is read-only
// (scripts/sandbox), with only the test's own folder writable.
#include "E2eFixture.h"

namespace e2e {
namespace {

class NoExchangeKillTest : public EndToEndTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The chain's programs run under this: the sandbox, strace refusing
  // every exchange, its trace of renameat2 written to trace.
  void refuseExchanges(const std::string& trace) {
    // The sandbox shows the programs only the test's own folder: the thread
    // sanitizer's suppressions go there.
    fs::copy_file(fwtest::sourceDir() + "/tests/e2e/jvm.tsan.supp", root + "/jvm.tsan.supp",
                  fs::copy_options::overwrite_existing);
    extraEnv["TSAN_OPTIONS"] = "suppressions=" + root + "/jvm.tsan.supp";
    wrapper = {fwtest::sourceDir() + "/scripts/sandbox",
               root,
               "--",
               "/usr/bin/strace",
               "-f",
               "-qq",
               "-o",
               trace,
               "-e",
               "trace=renameat2",
               "-e",
               "inject=renameat2:error=EINVAL"};
  }
};

TEST_P(NoExchangeKillTest, AKillAfterARenameLeavesTheLauncherAndTheNextStartFinishes) {
  auto strace = fwtest::run("/usr/bin/strace", {"strace", "-f", "-o", "/dev/null", "/bin/true"});
  if (strace.exitCode != 0) {
    GTEST_SKIP() << "strace cannot trace here (scripts/setup installs it): " << strace.err;
  }
  ASSERT_EQ(access("/usr/bin/bwrap", X_OK), 0) << "bubblewrap (scripts/setup) is needed";
  install(ReleaseRecipe{});
  publishPackageUpdate();
  const std::string launcher = bundle + "/Contents/MacOS/launcher";

  refuseExchanges(root + "/trace-killed.txt");
  extraEnv["FERNWATCH_KILL_AT"] = GetParam();
  auto killed = start();
  ASSERT_FALSE(killed.timedOut) << killed.output;
  ASSERT_FALSE(has(killed.output, sampleLine("r1"))) << killed.output;
  std::string trace = fwtest::readFile(root + "/trace-killed.txt");
  ASSERT_TRUE(has(trace, "RENAME_EXCHANGE) = -1 EINVAL")) << trace << "\n---\n" << killed.output;
  // Killed mid-swap: the journal is there, and so is a launcher to finish it.
  ASSERT_TRUE(fs::exists(data + "/install-journal")) << killed.output;
  EXPECT_TRUE(fs::is_regular_file(launcher)) << fwtest::readFile(data + "/nativeupdaterlog.txt");
  EXPECT_TRUE(fs::is_regular_file(bundle + "/Contents/Info.plist"));

  extraEnv.clear();
  refuseExchanges(root + "/trace-next.txt");
  auto next = start();
  ASSERT_FALSE(next.timedOut) << next.output;
  EXPECT_TRUE(has(next.output, sampleLine("r1"))) << killed.output << "\n---\n"
                                                  << next.output << "\n---\n"
                                                  << fwtest::readFile(data + "/nativelog.txt");
  EXPECT_FALSE(has(fwtest::readFile(data + "/nativelog.txt"), "Refusing the install journal"));
  EXPECT_FALSE(fs::exists(data + "/install-journal"));
  EXPECT_FALSE(fs::exists(data + "/install-journal.rejected"));
  EXPECT_EQ(installedRuntimes(), std::vector<std::string>{"17-e2e-next"});
  EXPECT_TRUE(fs::is_regular_file(launcher));
  EXPECT_TRUE(
      fs::is_regular_file(bundle + "/Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater"));
  EXPECT_FALSE(fs::exists(bundle + "/.fernwatch-staging"));
}

// The first rename (the launcher program), the last of the bundle's
// programs and descriptions, and one among the runtime's files.
INSTANTIATE_TEST_SUITE_P(Renames, NoExchangeKillTest,
                         ::testing::Values("package-swap-rename#1", "package-swap-rename#4",
                                           "package-swap-rename#20"),
                         [](const auto& info) {
                           std::string step = info.param;
                           return "rename" + step.substr(step.find('#') + 1);
                         });

}  // namespace
}  // namespace e2e
