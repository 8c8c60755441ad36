// A runtime folder replaced by a link to a folder of the user's: nothing is
// deleted through it, and the start-up recovery puts a real folder there.
#include <gtest/gtest.h>

#include "InstallFixtures.h"
#include "entry/InstallPlaces.h"
#include "install/InstallLock.h"
#include "install/InstallPaths.h"
#include "install/StartupRecovery.h"

namespace fwtest {
namespace {

TEST(RuntimeFolderLink, HousekeepingNeverDeletesThroughALinkedRuntimeFolder) {
  struct Case {
    const char* name;
    const char* linked;  // below the application directory
    bool recovery;       // the start-up recovery runs first
  };
  const Case cases[] = {
      {"runtime folder linked, with the start-up recovery", "runtime/jre-x64", true},
      {"folder above it linked, with the start-up recovery", "runtime", true},
      {"runtime folder linked, housekeeping alone", "runtime/jre-x64", false},
      {"folder above it linked, housekeeping alone", "runtime", false},
  };
  // The names are ones a cleanup would go for: "_tmp" and ".tmp" endings, and a v0 beside the
  // current v1. They appear at two depths because of where the link sits. With runtime/jre-x64
  // linked, the cleanup would reach v0/lib/libjli.dylib; with runtime linked, runtime/jre-x64/v0
  // leads to jre-x64/v0/file.
  const std::map<std::string, std::string> users{{"v0/lib/libjli.dylib", "the user's"},
                                                 {"photos_tmp/1.jpg", "the user's photo"},
                                                 {"notes.tmp", "the user's notes"},
                                                 {"jre-x64/v0/file", "the user's too"},
                                                 {"jre-x64/old_tmp/file", "the user's as well"},
                                                 {"jre-x64/list.tmp", "and these"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallEnvironment env;
    TempDir outside;
    writeTree(outside.path(), users);
    // Only the parent is made, since creating the link fails if its own name is already taken.
    fs::create_directories(fs::path(env.dir / c.linked).parent_path());
    fs::create_directory_symlink(outside.path(), env.dir / c.linked);
    env.settings.x64 = true;

    if (c.recovery) {
      // The lock object lives only in this block, so it is gone before the housekeeping below
      // runs.
      InstallLock lock(installpaths::lock(env.dir.path()));
      ASSERT_TRUE(recoverAtStart(entry::installPlaces(env.platform, env.settings), env.log, lock,
                                 std::chrono::seconds(5))
                      .lockTaken);
    }
    env.osx.clearTmpFiles(entry::installPlaces(&env.osx, env.settings));
    env.osx.clearOldJREs("v1", entry::installPlaces(&env.osx, env.settings));

    // Comparing the whole tree catches a changed or added file as well as a deleted one.
    EXPECT_EQ(readTree(outside.path()), users);
    std::string log = env.logText();
    if (c.recovery) {
      // is_directory follows links and would be true for the link too, so the link must be ruled
      // out first.
      EXPECT_FALSE(fs::is_symlink(env.dir / c.linked));
      EXPECT_TRUE(fs::is_directory(env.dir / c.linked));
      EXPECT_NE(log.find("The runtime folder " + (env.dir / c.linked) + " was a link"),
                std::string::npos)
          << log;
    } else {
      EXPECT_TRUE(fs::is_symlink(env.dir / c.linked));
      // The log line shows that the cleanup declined the linked folder, rather than finding
      // nothing to delete.
      EXPECT_NE(log.find("Not cleaning"), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace fwtest
