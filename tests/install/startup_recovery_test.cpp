// What a kill during an unpack leaves is removed at the next start, inside
// the installation only and without following links.
#include "entry/InstallPlaces.h"
#include "install/StartupRecovery.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "InstallFixtures.h"
#include "files/ZipUnpacker.h"
#include "install/InstallLock.h"
#include "install/InstallPaths.h"
#include "install/RuntimeStartFailures.h"
#include "osx/FileSystemWrapper.h"

namespace fwtest {
namespace {

// Kills the process when the unpacker renames its first staged file into
// place, as a forced quit in the middle of an unpack would.
class KillAtStagedRename : public osx::FileSystemWrapper {
 public:
  KillAtStagedRename() : FileSystemWrapper(osx::FileSystem::posix()) {}
  osx::FsStatus rename(const std::string& from, const std::string& to) override {
    if (from.find(".fernwatch-unzip") != std::string::npos) kill(getpid(), SIGKILL);
    return target().rename(from, to);
  }
};

// Unpacks zip over destDir in a child process that is killed half-way;
// true when it died of the kill.
bool unpackKilled(const std::string& zip, const std::string& destDir) {
  pid_t child = fork();
  if (child == 0) {
    KillAtStagedRename killing;
    osx::ScopedFileSystem scoped(killing);
    ZipUnpacker::unpack(zip, destDir, UnpackLimits{});
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The names in dir that begin with the unpacker's staging prefix.
std::vector<std::string> unpackStaging(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(".fernwatch-unzip", 0) == 0) names.push_back(name);
  }
  return names;
}

TEST(StartupRecoveryTest, UnpackStagingLeftByAKillIsRemovedInsideTheInstallationOnly) {
  InstallEnvironment env;
  TempDir outside;
  const std::string home = env.dir / "runtime/jre-x64/v1";
  writeTree(home, {{"lib/jli/libjli.dylib", "library"}, {"a.txt", "old a"}});
  writeTree(env.dir.path(), {{"a.txt", "old a"}, {"keep.txt", "kept"}});
  env.settings.javaVersion = "v1";
  const std::string zip = outside / "update.zip";
  handBuiltZip(zip, {{"a.txt", "new a"}, {"b.txt", "new b"}});

  for (const std::string& dest : {env.dir.path(), home}) {
    SCOPED_TRACE(dest);
    ASSERT_TRUE(unpackKilled(zip, dest));
    ASSERT_EQ(unpackStaging(dest).size(), 1u);
  }
  // Outside the installation, and a link to it planted inside.
  writeFile(outside / ".fernwatch-unzip-other/0", "not ours");
  writeFile(outside / "precious/file", "keep");
  fs::create_directory_symlink(outside / "precious", env.dir / ".fernwatch-unzip-planted");

  InstallLock lock(installpaths::lock(env.dir.path()));
  ASSERT_TRUE(recoverAtStart(entry::installPlaces(env.platform, env.settings), env.log, lock,
                             std::chrono::seconds(5))
                  .lockTaken);

  EXPECT_TRUE(unpackStaging(env.dir.path()).empty());
  EXPECT_TRUE(unpackStaging(home).empty());
  EXPECT_FALSE(fs::exists(fs::symlink_status(env.dir / ".fernwatch-unzip-planted")));
  EXPECT_EQ(readFile(outside / "precious/file"), "keep");
  EXPECT_EQ(readFile(outside / ".fernwatch-unzip-other/0"), "not ours");
  EXPECT_EQ(readFile(env.dir / "keep.txt"), "kept");
  EXPECT_EQ(readFile(home + "/lib/jli/libjli.dylib"), "library");
}

// What an interrupted download or unpack left is removed from the download
// folder and, for the jar, from the data folder it is written to, and so are
// the old streamed-unpack records; other files there stay.
TEST(StartupRecoveryTest, DownloadsAnInterruptedUpdateLeftAreRemoved) {
  InstallEnvironment env;
  install::Places places = entry::installPlaces(env.platform, env.settings);
  places.downloadDir = env.dir / "downloads";
  const std::vector<std::string> left{
      places.downloadDir + "/tmpLauncher.tmp", places.downloadDir + "/_tmpJava.lzma",
      places.downloadDir + "/_tmpJava.zip", places.downloadDir + "/launchertmp.jar.lzma",
      places.downloadDir + "/launchertmp.jar", places.dataDir + "/launchertmp.jar.lzma",
      places.dataDir + "/launchertmp.jar",
      // The streamed-unpack records earlier versions kept beside a download
      // (a staged unpack is never taken from the disk now).
      places.downloadDir + "/tmpLauncher.tmp.unpacked",
      places.downloadDir + "/launchertmp.jar.lzma.unpacked"};
  for (const std::string& path : left) writeFile(path, "partial");
  writeFile(places.downloadDir + "/notes.txt", "the player's");
  writeFile(places.dataDir + "/launcher.jar", "installed jar");

  InstallLock lock(installpaths::lock(places.dataDir));
  ASSERT_TRUE(recoverAtStart(places, env.log, lock, std::chrono::seconds(5)).lockTaken);

  for (const std::string& path : left) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_EQ(readFile(places.downloadDir + "/notes.txt"), "the player's");
  EXPECT_EQ(readFile(places.dataDir + "/launcher.jar"), "installed jar");
}

// A runtime whose machine did not start is installed again a bounded number
// of times, and only the runtime the record names.
TEST(StartupRecoveryTest, ARuntimeThatDidNotStartIsInstalledAgainABoundedNumberOfTimes) {
  struct Case {
    const char* name;
    bool sameHome;
    int failures;
    bool repaired;
  };
  const Case cases[] = {
      {"no failure", true, 0, false},
      {"first failure", true, 1, true},
      {"last repair", true, runtimestart::kMaxRepairs, true},
      {"repairs used up", true, runtimestart::kMaxRepairs + 1, false},
      {"another runtime failed", false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallEnvironment env;
    env.settings.javaVersion = "v1";
    const std::string home = env.dir / "runtime/jre-x64/v1";
    writeTree(home, {{"lib/jli/libjli.dylib", "library"}});
    const std::string recorded = c.sameHome ? home : env.dir / "runtime/jre-x64/v0";
    for (int i = 0; i < c.failures; ++i) runtimestart::recordFailure(env.dir.path(), recorded);
    InstallLock lock(installpaths::lock(env.dir.path()));
    install::RecoveryAtStart recovery = recoverAtStart(
        entry::installPlaces(env.platform, env.settings), env.log, lock, std::chrono::seconds(5));
    ASSERT_TRUE(recovery.lockTaken);
    EXPECT_EQ(recovery.runtimeRepairDue, c.repaired);
    EXPECT_EQ(env.logText().find("did not start") != std::string::npos, c.repaired)
        << env.logText();
    EXPECT_EQ(runtimestart::failures(env.dir.path(), recorded), c.failures);
  }
}

// The recovery's records that are not ones are set aside with a line in the
// native log and decide nothing: neither a repair nor the lack of one.
TEST(StartupRecoveryTest, RecordsThatAreNotOnesAreSetAsideAndForceNoRepair) {
  const struct {
    const char* name;
    const char* record;  // below the home, or in the data folder
    bool inHome;
    std::string content;
  } cases[] = {
      {"start failures with a count that is not one", "runtime-start-failures", false, "1x\n"},
      {"sizes naming a file outside the home", ".installed-sizes", true, "9\t../../../outside\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallEnvironment env;
    env.settings.javaVersion = "v1";
    const std::string home = env.dir / "runtime/jre-x64/v1";
    writeTree(home, {{"lib/jli/libjli.dylib", "library"}});
    const std::string record = (c.inHome ? home : env.dir.path()) + "/" + c.record;
    writeFile(record, c.content);
    InstallLock lock(installpaths::lock(env.dir.path()));
    install::RecoveryAtStart recovery = recoverAtStart(
        entry::installPlaces(env.platform, env.settings), env.log, lock, std::chrono::seconds(5));
    ASSERT_TRUE(recovery.lockTaken);
    EXPECT_FALSE(recovery.runtimeRepairDue);
    EXPECT_EQ(readFile(record + ".rejected"), c.content);
    EXPECT_NE(env.logText().find("Rejected the record " + record + " ("), std::string::npos)
        << env.logText();
  }
}

}  // namespace
}  // namespace fwtest
