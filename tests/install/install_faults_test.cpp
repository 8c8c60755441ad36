// Every file-system call of every installation failing in turn: whatever
// call fails, the installation ends with the old item complete (and a
// failure reported) or the new one complete (and a success reported), and
// the next start's recovery leaves nothing of the attempt behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "FaultInjectingFileSystem.h"
#include "InstallFixtures.h"
#include "TestContent.h"
#include "entry/InstallPlaces.h"
#include "install/InstallLock.h"
#include "install/InstallPaths.h"
#include "install/StartupRecovery.h"
#include "tasks/InstallJavaTask.h"
#include "tasks/InstallLauncherTask.h"

namespace fwtest {
namespace {

using Tree = std::map<std::string, std::string>;

const Tree kOldRuntime{{"bin/java", "old java"}, {"lib/jli/libjli.dylib", "old library"}};
const Tree kNewRuntime{{"bin/java", "new java"},
                       {"bin/keytool", "new keytool"},
                       {"lib/jli/libjli.dylib", "new library"},
                       {"lib/modules", randomBytes(70000, 3)}};  // hardly compressible
// Paths are relative to the bundle's Contents folder, unlike those in kPackage, which start with
// Contents/.
const Tree kOldApp{{"MacOS/launcher", "old launcher"},
                   {"Resources/icon.icns", "icon"},
                   {"runtime/jre-x64/v1/lib/jli/libjli.dylib", "old library"},
                   {"game/data.bin", "game data"}};
const Tree kPackage{{"Contents/MacOS/launcher", "new launcher"},
                    {"Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater", "updater"},
                    {"Contents/runtime/jre-x64/v1/bin/java", "new java"},
                    {"Contents/runtime/jre-x64/v1/lib/jli/libjli.dylib", "new library"}};

// The expected bundle once the package is installed. substr(9) drops "Contents/", so
// "Contents/MacOS/launcher" becomes "MacOS/launcher". The icon, which the package lacks, is
// carried over from the old bundle, while game/data.bin is not.
Tree newApp() {
  Tree tree{{"Resources/icon.icns", "icon"}};
  for (const auto& [rel, content] : kPackage) tree[rel.substr(9)] = content;
  return tree;
}

// One kind of installation: how its old item and its download are laid
// out, how it runs, and what its item looks like.
struct Item {
  const char* name;
  std::function<void(InstallEnvironment&, const std::string& packed)> setUp;
  std::function<bool(InstallEnvironment&)> install;  // true when success was reported
  std::function<Tree(InstallEnvironment&)> current;
  Tree oldItem;
  Tree newItem;
  // Runs once per test; every run then copies the packed file, so one archive serves all fault
  // points.
  std::function<void(const std::string& work, const std::string& packed)> pack;
};

std::string runtimeHome(InstallEnvironment& env) { return env.dir / "runtime/jre-x64/v2"; }
std::string contents(InstallEnvironment& env) { return env.dir / "Fernwatch.app/Contents"; }

// A successor queued by the task runs before "next", so the first name in the journal tells which
// one was chosen.
bool ranSuccess(InstallEnvironment& env, std::shared_ptr<Task> task) {
  auto names = env.runAlone(task);
  return !names.empty() && names[0] == "success";
}

const Item kItems[] = {
    {"runtime",
     [](InstallEnvironment& env, const std::string& packed) {
       writeTree(runtimeHome(env), kOldRuntime);
       // A runtime of another version beside v2. current reads only v2, so this one gives the
       // installation more to remove without entering the comparison.
       writeTree(env.dir / "runtime/jre-x64/v0", {{"lib/jli/libjli.dylib", "older"}});
       fs::copy_file(packed, env.dir / "_tmpJava.lzma");
       env.settings.javaVersion = "v2";
     },
     [](InstallEnvironment& env) {
       File runtimeDir(env.platform->getJavaDir(false, true, "."), "v2");
       return ranSuccess(
           env, env.make<InstallJavaTask>(env.dir / "_tmpJava", runtimeDir, env.recorder("success"),
                                          env.recorder("failure")));
     },
     [](InstallEnvironment& env) { return readTree(runtimeHome(env)); }, kOldRuntime, kNewRuntime,
     [](const std::string& work, const std::string& packed) {
       zipTree(work + "/runtime.zip", kNewRuntime);
       lzmaPublish(work + "/runtime.zip", packed);
     }},
    {"jar",
     [](InstallEnvironment& env, const std::string& packed) {
       writeFile(env.settings.launcherJar.getPath(), "old jar");
       fs::copy_file(packed, env.dir / "launchertmp.jar.lzma");
     },
     [](InstallEnvironment& env) {
       return ranSuccess(
           env, env.make<InstallLauncherTask>(env.dir / "launcher", env.recorder("success"),
                                              env.recorder("failure")));
     },
     [](InstallEnvironment& env) {
       return Tree{{"jar", readFile(env.settings.launcherJar.getPath())}};
     },
     Tree{{"jar", "old jar"}}, Tree{{"jar", sampleData(90000, 3)}},
     [](const std::string& work, const std::string& packed) {
       writeFile(work + "/new.jar", sampleData(90000, 3));
       lzmaPublish(work + "/new.jar", packed);
     }},
    {"package",
     [](InstallEnvironment& env, const std::string& packed) {
       writeTree(contents(env), kOldApp);
       fs::copy_file(packed, env.dir / "tmpLauncher.tmp");
       env.settings.appDir = contents(env);
       env.settings.javaVersion = "v1";
     },
     [](InstallEnvironment& env) {
       CurrentDir cwd(contents(env));
       return env.osx
           .unpackUpdater(File(env.dir / "tmpLauncher.tmp"), packageTarget(env.settings),
                          env.window)
           .ok();
     },
     [](InstallEnvironment& env) { return readTree(contents(env)); }, kOldApp, newApp(),
     [](const std::string&, const std::string& packed) { zipTree(packed, kPackage); }},
};

// The kinds of call that are failed, with the errors each fails with.
struct Fault {
  osx::FsOp op;
  std::vector<int> errors;
};
const Fault kFaults[] = {
    {osx::FsOp::Open, {ENOSPC, EIO, EACCES}},
    {osx::FsOp::Write, {ENOSPC, EIO}},
    {osx::FsOp::Read, {EIO}},
    {osx::FsOp::Sync, {EIO, ENOSPC}},
    {osx::FsOp::Close, {EIO, ENOSPC}},
    {osx::FsOp::Rename, {EIO, EACCES, ENOSPC}},
    // EINVAL: a file system that cannot exchange, so the swap renames.
    {osx::FsOp::Exchange, {EIO, EACCES, EINVAL}},
    {osx::FsOp::Unlink, {EIO, EACCES}},
    {osx::FsOp::RemoveDirectory, {EIO, EACCES}},
    {osx::FsOp::MakeDirectory, {ENOSPC, EIO, EACCES}},
    {osx::FsOp::SetPermissions, {EIO, EACCES}},
    {osx::FsOp::SyncDirectory, {EIO}},
    {osx::FsOp::StartWriteBack, {EIO}},
    {osx::FsOp::List, {EIO, EACCES}},
    {osx::FsOp::LinkStatus, {EIO}},
    {osx::FsOp::Stat, {EIO}},
};

// What a directory tree holds that an installation may leave behind.
std::vector<std::string> leftovers(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = entry.path().filename().string();
    // Entries are matched by bare name at any depth, except the unzip temporaries, which are found
    // by a part of their name.
    if (name == ".fernwatch-staging" || name == "install-journal" ||
        name == "install-journal.new" || name == "_tmpJava.lzma" || name == "_tmpJava.zip" ||
        name == "launchertmp.jar.lzma" || name == "tmpLauncher.tmp" ||
        name.find(".unzip.tmp") != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

class InstallFaultsTest : public ::testing::TestWithParam<int> {
 protected:
  const Item& item() const { return kItems[GetParam()]; }

  // Runs the installation once on a fresh folder; configure decides the
  // fault. Answers whether success was reported and the calls counted.
  struct Outcome {
    bool reported;
    // The state after the installation but ahead of recovery; the next field holds the state once
    // recovery has run.
    Tree before;
    Tree after;
    std::vector<std::string> left;
    int failures;
    std::map<osx::FsOp, int> calls;
  };
  Outcome runOnce(const std::function<void(FaultInjectingFileSystem&)>& configure) {
    // Declared first: the platform's disposal closes descriptors on worker
    // threads through this file system until env is gone.
    FaultInjectingFileSystem faults;
    InstallEnvironment env;
    item().setUp(env, packed);
    faults.onlyUnder(env.dir.path());
    configure(faults);
    Outcome out;
    {
      osx::ScopedFileSystem installed(faults);
      out.reported = item().install(env);
    }
    out.before = item().current(env);
    out.failures = faults.failures();
    for (const Fault& f : kFaults) out.calls[f.op] = faults.calls(f.op);
    InstallLock lock(installpaths::lock(env.dir.path()));
    EXPECT_TRUE(recoverAtStart(entry::installPlaces(env.platform, env.settings), env.log, lock,
                               std::chrono::seconds(1))
                    .lockTaken);
    out.after = item().current(env);
    out.left = leftovers(env.dir.path());
    return out;
  }

  void SetUp() override { item().pack(work.path(), packed); }

  TempDir work;
  std::string packed = work / "packed.zip";  // zip insists on the suffix
};

TEST_P(InstallFaultsTest, EveryFailingCallLeavesTheOldOrTheNewItemComplete) {
  // The run without faults proves that the expected trees are right and supplies the call counts
  // that bound the loops below. If it failed, no result with a fault would mean anything, hence
  // the ASSERTs.
  Outcome clean = runOnce([](FaultInjectingFileSystem&) {});
  ASSERT_TRUE(clean.reported);
  ASSERT_EQ(clean.after, item().newItem);
  ASSERT_TRUE(clean.left.empty());

  int tried = 0;
  int failuresReported = 0;
  for (const Fault& fault : kFaults) {
    // Calls are numbered from 1 to the count of the clean run. Up to the failing call the run is
    // expected to repeat the clean one, so each n should hit a call that is really made.
    for (int n = 1; n <= clean.calls[fault.op]; ++n) {
      for (int error : fault.errors) {
        SCOPED_TRACE(std::string(osx::fsOpName(fault.op)) + " #" + std::to_string(n) + " " +
                     std::strerror(error));
        Outcome o = runOnce([&](FaultInjectingFileSystem& f) { f.failNth(fault.op, n, error); });
        ++tried;
        failuresReported += o.reported ? 0 : 1;
        // Even before recovery the item must agree with the report: new after a success, old after
        // a failure.
        EXPECT_EQ(o.before, o.reported ? item().newItem : item().oldItem);
        EXPECT_TRUE(o.after == item().oldItem || o.after == item().newItem);
        // Recovery must not finish an installation that was reported as failed.
        if (!o.reported) {
          EXPECT_EQ(o.after, item().oldItem);
        }
        // The streamed part is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(o.left.empty()) << o.left.front();
      }
    }
  }
  // Guards against a series in which no fault reached the installation, where the checks above
  // would pass without testing anything.
  EXPECT_GT(failuresReported, 0);
  std::cout << item().name << ": " << tried << " fault points tried, " << failuresReported
            << " ended in a reported failure" << std::endl;
  RecordProperty("fault_points", tried);
}

// Range excludes its end, so 0, 1 and 2 stand for the three items; a new entry in kItems needs a
// higher end to be tested. The item names become part of the test names, so they must stay unique
// and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Items, InstallFaultsTest, ::testing::Range(0, 3),
                         [](const auto& info) { return std::string(kItems[info.param].name); });

}  // namespace
}  // namespace fwtest
