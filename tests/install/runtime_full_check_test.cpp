// The runtime check split between the start and the idle thread after it:
// what each finds, what the start costs with many files, the mark the idle
// check leaves and how the next start reads it.
#include "entry/InstallPlaces.h"
#include "install/RuntimeFullCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <tuple>

#include "FaultInjectingFileSystem.h"
#include "HostileRecord.h"
#include "InstallFixtures.h"
#include "install/InstallLock.h"
#include "install/InstallPaths.h"
#include "install/ItemChecks.h"
#include "install/StartupRecovery.h"
#include "osx/FileSystemWrapper.h"

namespace fwtest {
namespace {

const char* const kLibrary = "lib/jli/libjli.dylib";
const int kExtraFolders = 20;

// An installed runtime "v1" with its start files and extra small files, its
// size record written as an install writes it.
struct InstalledRuntime {
  InstalledRuntime() {
    env.settings.javaVersion = "v1";
    writeTree(home, {{kLibrary, "library"},
                     {"lib/server/libjvm.so", "machine"},
                     {"lib/server/classes.jsa", "shared classes"},
                     {"lib/modules", "modules"},
                     {"conf/security/java.policy", "policy"}});
    addExtraFiles(200);
    EXPECT_EQ(itemchecks::recordSizes(home), 0);
    runtime = runtimecheck::installed(entry::installPlaces(env.platform, env.settings));
    EXPECT_EQ(runtime.home, home);
  }

  void addExtraFiles(int count) {
    for (int i = 0; i < kExtraFolders; ++i) fs::create_directories(extraFolder(i));
    for (int i = 0; i < count; ++i)
      writeFile(extraFolder(i) + "/f" + std::to_string(i), std::string(1 + i % 5, 'x'));
  }
  std::string extraFolder(int i) const {
    return home + "/lib/extra/d" + std::to_string(i % kExtraFolders);
  }

  // One start's recovery; true when it has the runtime installed again.
  bool startRepairs() {
    InstallLock lock(installpaths::lock(env.dir.path()));
    install::RecoveryAtStart recovery = recoverAtStart(
        entry::installPlaces(env.platform, env.settings), env.log, lock, std::chrono::seconds(5));
    EXPECT_TRUE(recovery.lockTaken);
    return recovery.runtimeRepairDue;
  }
  bool marked() const { return fs::exists(fs::symlink_status(mark())); }
  std::string mark() const { return runtimecheck::markPath(env.dir.path()); }

  InstallEnvironment env;
  std::string home = env.dir / "runtime/jre-x64/v1";
  runtimecheck::Runtime runtime;
};

enum class Damage { Remove, Resize, FolderLink };

struct DamageCase {
  const char* name;
  const char* file;  // relative to the home
  Damage damage;
  bool atStart;  // found by the start itself, else by the idle check
};

void damage(const std::string& home, const DamageCase& c, const std::string& elsewhere) {
  std::string path = home + "/" + c.file;
  if (c.damage == Damage::Remove) {
    fs::remove(path);
  } else if (c.damage == Damage::Resize) {
    writeFile(path, readFile(path) + "+");
  } else {
    // The folder replaced by a link to a copy of it: the same files, reached
    // through a link.
    fs::copy(path, elsewhere, fs::copy_options::recursive);
    fs::remove_all(path);
    fs::create_directory_symlink(elsewhere, path);
  }
}

// Damage to a start file is found by the start; damage to any other file is
// left to the idle check, whose mark has the next start check everything
// and repair; once the runtime is installed again (a new record), the start
// after that finds it intact and removes the mark.
TEST(RuntimeFullCheck, EachDamageIsFoundAtTheStartOrRepairedAtTheNext) {
  const DamageCase cases[] = {
      {"launch library missing", kLibrary, Damage::Remove, true},
      {"launch library resized", kLibrary, Damage::Resize, true},
      {"machine missing", "lib/server/libjvm.so", Damage::Remove, true},
      {"machine resized", "lib/server/libjvm.so", Damage::Resize, true},
      {"class archive missing", "lib/modules", Damage::Remove, true},
      {"class archive resized", "lib/modules", Damage::Resize, true},
      {"shared class archive resized", "lib/server/classes.jsa", Damage::Resize, true},
      {"machine's folder a link", "lib/server", Damage::FolderLink, true},
      {"ordinary file resized", "lib/extra/d7/f107", Damage::Resize, false},
      {"ordinary file missing", "conf/security/java.policy", Damage::Remove, false},
      {"ordinary folder a link", "lib/extra/d3", Damage::FolderLink, false},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir elsewhere;
    InstalledRuntime fresh;
    // An intact start first, which leaves the memo of the start files.
    EXPECT_FALSE(fresh.startRepairs()) << fresh.env.logText();
    damage(fresh.home, c, elsewhere / "copy");
    EXPECT_EQ(fresh.startRepairs(), c.atStart) << fresh.env.logText();
    if (c.atStart) {
      EXPECT_FALSE(fresh.marked());
      continue;
    }
    EXPECT_EQ(runtimecheck::checkFully(fresh.runtime), runtimecheck::Outcome::Marked);
    EXPECT_EQ(readFile(fresh.mark()), fresh.home + "\n");
    EXPECT_TRUE(fresh.startRepairs()) << fresh.env.logText();
    EXPECT_NE(fresh.env.logText().find("The last start found the installed runtime damaged"),
              std::string::npos);
    // The mark stays until a check passes: the updater's recovery that
    // follows must find it too.
    EXPECT_TRUE(fresh.marked());
    EXPECT_TRUE(fresh.startRepairs());
    ASSERT_EQ(itemchecks::recordSizes(fresh.home), 0);  // installed again
    EXPECT_FALSE(fresh.startRepairs()) << fresh.env.logText();
    EXPECT_FALSE(fresh.marked());
  }
}

// With many runtime files the start's recovery looks at none of the extra
// files, and the idle check at every one of them.
TEST(RuntimeFullCheck, TheStartLooksAtNoneOfManyOrdinaryFiles) {
  InstalledRuntime installed;
  auto [env, home, runtime] = std::tie(installed.env, installed.home, installed.runtime);
  const int kFiles = 5000;
  installed.addExtraFiles(kFiles);
  ASSERT_EQ(itemchecks::recordSizes(home), 0);
  FaultInjectingFileSystem counting;
  counting.onlyUnder(home + "/lib/extra");
  osx::ScopedFileSystem scoped(counting);
  EXPECT_FALSE(installed.startRepairs()) << env.logText();
  EXPECT_EQ(counting.calls(osx::FsOp::LinkStatus) + counting.calls(osx::FsOp::Stat), 0);
  EXPECT_EQ(runtimecheck::checkFully(runtime), runtimecheck::Outcome::Intact);
  EXPECT_GE(counting.calls(osx::FsOp::LinkStatus), kFiles);

  // The starts that follow read the memo, not the record.
  FaultInjectingFileSystem opening;
  opening.onlyUnder(home + "/.installed-sizes");
  osx::ScopedFileSystem again(opening);
  EXPECT_FALSE(installed.startRepairs()) << env.logText();
  EXPECT_EQ(opening.calls(osx::FsOp::Open), 0);
}

// The memo of the start files' sizes stands for the record it was made from
// only: a runtime installed again (a new record) is judged by its new
// record, and a memo that is not one is not used.
TEST(RuntimeFullCheck, TheMemoStandsForItsOwnRecordOnly) {
  const struct {
    const char* name;
    std::function<void(InstalledRuntime&)> change;
    bool repairs;
  } cases[] = {
      {"installed again with another machine",
       [](InstalledRuntime& r) {
         writeFile(r.home + "/lib/server/libjvm.so", "another machine");
         ASSERT_EQ(itemchecks::recordSizes(r.home), 0);
       },
       false},
      {"installed again, then its machine cut",
       [](InstalledRuntime& r) {
         writeFile(r.home + "/lib/server/libjvm.so", "another machine");
         ASSERT_EQ(itemchecks::recordSizes(r.home), 0);
         writeFile(r.home + "/lib/server/libjvm.so", "cut");
       },
       true},
      {"a memo claiming other sizes for another record",
       [](InstalledRuntime& r) {
         std::string memo = readFile(r.env.dir / "runtime-start-sizes");
         writeFile(r.env.dir / "runtime-start-sizes", memo + "1\tlib/server/libjvm.so\n");
         writeFile(r.home + "/lib/server/libjvm.so", "another machine");
         ASSERT_EQ(itemchecks::recordSizes(r.home), 0);
       },
       false},
      {"a memo cut short at a line's end",
       [](InstalledRuntime& r) {
         std::string memo = readFile(r.env.dir / "runtime-start-sizes");
         std::size_t machine = memo.find("\tlib/server/libjvm.so\n");
         ASSERT_NE(machine, std::string::npos);
         std::size_t lineStart = memo.rfind('\n', machine) + 1;
         std::size_t lineEnd = machine + std::string("\tlib/server/libjvm.so\n").size();
         writeFile(r.env.dir / "runtime-start-sizes",
                   memo.substr(0, lineStart) + memo.substr(lineEnd));
         writeFile(r.home + "/lib/server/libjvm.so", "cut");
       },
       true},
      {"a memo naming a file that is no start file",
       [](InstalledRuntime& r) {
         std::string memo = readFile(r.env.dir / "runtime-start-sizes");
         std::size_t countStart = memo.rfind('\n', memo.find('\t'));
         countStart = memo.rfind('\n', countStart - 1) + 1;
         std::size_t countEnd = memo.find('\n', countStart);
         int count = std::stoi(memo.substr(countStart, countEnd - countStart));
         writeFile(r.env.dir / "runtime-start-sizes",
                   memo.substr(0, countStart) + std::to_string(count + 1) + memo.substr(countEnd) +
                       "1\tconf/security/java.policy\n");
       },
       false},
      {"a memo with a line that is not one",
       [](InstalledRuntime& r) {
         std::string memo = readFile(r.env.dir / "runtime-start-sizes");
         writeFile(r.env.dir / "runtime-start-sizes", memo + "1\t../outside\n");
         writeFile(r.home + "/lib/modules", "cut");
       },
       true},
      {"a memo that is a link",
       [](InstalledRuntime& r) {
         fs::rename(r.env.dir / "runtime-start-sizes", r.env.dir / "elsewhere");
         fs::create_symlink(r.env.dir / "elsewhere", r.env.dir / "runtime-start-sizes");
         writeFile(r.home + "/lib/modules", "cut");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledRuntime installed;
    ASSERT_FALSE(installed.startRepairs()) << installed.env.logText();
    ASSERT_TRUE(fs::exists(installed.env.dir / "runtime-start-sizes"));
    c.change(installed);
    EXPECT_EQ(installed.startRepairs(), c.repairs) << installed.env.logText();
  }
}

// Reports a file's size one byte larger the first time it is looked at, as
// a file seen in the middle of an update's swap would be.
class SeenOnceChanged : public osx::FileSystemWrapper {
 public:
  explicit SeenOnceChanged(std::string path)
      : FileSystemWrapper(osx::FileSystem::posix()), mPath(std::move(path)) {}
  osx::FsInfo linkStatus(const std::string& path) override {
    osx::FsInfo info = target().linkStatus(path);
    if (path == mPath && !mSeen) {
      mSeen = true;
      info.size += 1;
    }
    return info;
  }

 private:
  std::string mPath;
  bool mSeen = false;
};

// The idle check writes its mark only for damage it sees again while it
// holds the installation lock and no swap is in progress.
TEST(RuntimeFullCheck, TheIdleCheckMarksOnlyDamageConfirmedUnderTheLock) {
  InstalledRuntime installed;
  auto [env, home, runtime] = std::tie(installed.env, installed.home, installed.runtime);
  auto marked = [&installed] { return installed.marked(); };
  const std::string mark = installed.mark();
  const std::string ordinary = home + "/lib/extra/d1/f21";
  {
    SCOPED_TRACE("damage seen once, as in a swap");
    SeenOnceChanged swapping(ordinary);
    osx::ScopedFileSystem scoped(swapping);
    EXPECT_EQ(runtimecheck::checkFully(runtime), runtimecheck::Outcome::NotMarked);
    EXPECT_FALSE(marked());
  }
  writeFile(ordinary, "changed size");
  {
    SCOPED_TRACE("an updater holds the lock");
    InstallLock updater(installpaths::lock(env.dir.path()));
    ASSERT_EQ(updater.acquire(std::chrono::seconds(1)), InstallLock::Outcome::Held);
    EXPECT_EQ(runtimecheck::checkFully(runtime), runtimecheck::Outcome::NotMarked);
    EXPECT_FALSE(marked());
  }
  {
    SCOPED_TRACE("a swap is half done");
    writeFile(installpaths::journal(env.dir.path()), "a journal");
    EXPECT_EQ(runtimecheck::checkFully(runtime), runtimecheck::Outcome::NotMarked);
    EXPECT_FALSE(marked());
    fs::remove(installpaths::journal(env.dir.path()));
  }
  {
    SCOPED_TRACE("the mark cannot be written");
    FaultInjectingFileSystem failing;
    failing.failAll(osx::FsOp::Rename, EIO);
    osx::ScopedFileSystem scoped(failing);
    EXPECT_EQ(runtimecheck::checkFully(runtime), runtimecheck::Outcome::NotMarked);
    EXPECT_FALSE(marked());
  }
  SCOPED_TRACE("nothing in the way");
  EXPECT_EQ(runtimecheck::checkFully(runtime), runtimecheck::Outcome::Marked);
  EXPECT_EQ(readFile(mark), home + "\n");
}

// A mark for another runtime home is out of date: removed, and the start
// checks as usual. A file at the mark's name that is not one is set aside,
// and the start checks every file.
TEST(RuntimeFullCheck, MarksForAnotherRuntimeOrNotMarksAtAll) {
  {
    SCOPED_TRACE("a mark for another runtime");
    InstalledRuntime installed;
    writeFile(installed.home + "/lib/extra/d2/f42", "changed size");
    writeFile(installed.mark(), installed.env.dir / "runtime/jre-x64/v0" + "\n");
    EXPECT_FALSE(installed.startRepairs());
    EXPECT_FALSE(installed.marked());
  }
  HostileRecordPlace place;
  std::vector<HostileRecord> rows = commonHostileRecords("/a/runtime/home\n");
  rows.push_back({"a relative home", HostileRecord::Bytes, "runtime/jre-x64/v1\n"});
  rows.push_back({"two lines", HostileRecord::Bytes, "/a/runtime/home\n/a/runtime/home\n"});
  rows.push_back({"no line end", HostileRecord::Bytes, "/a/runtime/home"});
  for (const HostileRecord& row : rows) {
    SCOPED_TRACE(row.name);
    InstalledRuntime installed;
    writeFile(installed.home + "/lib/extra/d2/f42", "changed size");
    place.plant(row, installed.mark());
    EXPECT_TRUE(installed.startRepairs()) << installed.env.logText();
    place.expectSetAside(row, installed.mark(), installed.env.dir / "nativelog.txt");
  }
}

}  // namespace
}  // namespace fwtest
