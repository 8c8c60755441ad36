// A journal the start-up recovery refuses does not stop the start: the
// installed game is started as it is, and what an update left inside the
// installation waits for the next start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "InstallFixtures.h"
#include "entry/InstallPlaces.h"
#include "install/InstallLock.h"
#include "install/InstallPaths.h"
#include "install/StartupRecovery.h"

namespace fwtest {
namespace {

// Gives 0 when the path cannot be examined. lstat does not follow links, so a link yields its own
// inode rather than its target's.
std::uint64_t inodeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(StartupRecoveryJournal, ARefusedJournalIsKeptAsideAndTheStartGoesOn) {
  InstallEnvironment env;
  TempDir outside;
  writeFile(outside / "precious.txt", "the user's");
  writeFile(outside / ".fernwatch-staging/precious.txt.new", "planted");
  writeFile(env.settings.launcherJar.getPath(), "installed jar");
  // No item in the journal below names this staged file, so its fate shows what each start does
  // with staging in general.
  writeFile(env.dir / ".fernwatch-staging/launcher.jar.new", "left by an update");
  const std::string journal = installpaths::journal(env.dir.path());
  // The one item holds three tab-separated paths, all in the outside folder, then an inode. That
  // number is read from the planted file itself, so a stale inode cannot be what gets the journal
  // refused.
  const std::string text =
      "fernwatch-swap 1\nstep 0\nitem\t" + (outside / "precious.txt") + "\t" +
      (outside / ".fernwatch-staging/precious.txt.new") + "\t" +
      (outside / ".fernwatch-staging/precious.txt.old") + "\t" +
      std::to_string(inodeOf(outside / ".fernwatch-staging/precious.txt.new")) + "\n";
  writeFile(journal, text);
  InstallLock lock(installpaths::lock(env.dir.path()));

  ASSERT_TRUE(recoverAtStart(entry::installPlaces(env.platform, env.settings), env.log, lock,
                             std::chrono::seconds(5))
                  .lockTaken);
  EXPECT_EQ(readFile(outside / "precious.txt"), "the user's");
  EXPECT_EQ(readFile(outside / ".fernwatch-staging/precious.txt.new"), "planted");
  EXPECT_EQ(readFile(env.settings.launcherJar.getPath()), "installed jar");
  EXPECT_EQ(readFile(journal + ".rejected"), text);
  EXPECT_FALSE(fs::exists(journal));
  // The first start must not clear the staging folder while it is refusing a journal.
  EXPECT_EQ(readFile(env.dir / ".fernwatch-staging/launcher.jar.new"), "left by an update");
  EXPECT_NE(env.logText().find("Refusing the install journal (outside the installation"),
            std::string::npos)
      << env.logText();

  // The first recovery reported the lock as taken, so it is given back before the same object
  // serves a second start.
  lock.release();
  ASSERT_TRUE(recoverAtStart(entry::installPlaces(env.platform, env.settings), env.log, lock,
                             std::chrono::seconds(5))
                  .lockTaken);
  // With no journal in place any more, the second start clears the staging folder, and
  // launcher.jar.new is discarded rather than installed.
  EXPECT_FALSE(fs::exists(env.dir / ".fernwatch-staging"));
  EXPECT_EQ(readFile(env.settings.launcherJar.getPath()), "installed jar");
  EXPECT_EQ(readFile(journal + ".rejected"), text);
}

}  // namespace
}  // namespace fwtest
