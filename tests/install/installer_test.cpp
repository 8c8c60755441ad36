// The three kinds of item through the one installer: a download that does
// not unpack, a staged item that fails its check and a swap that fails each
// end with the installed item as it was, no staging or download left, and a
// result that names where it stopped (the step and the phase), why and on
// which path.
#include "install/Installer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FaultInjectingFileSystem.h"
#include "InstallFixtures.h"
#include "install/Disposal.h"
#include "install/InstallPaths.h"
#include "install/JarKind.h"
#include "install/RuntimeKind.h"
#include "install/Staging.h"
#include "platform/PackageKind.h"
#include "platform/RuntimePrograms.h"

namespace fwtest {
namespace {

using Tree = std::map<std::string, std::string>;

const char* const kLibrary = "lib/jli/libjli.dylib";
const Tree kOldRuntime{{"bin/java", "old java"}, {"lib/jli/libjli.dylib", "old library"}};
const Tree kNewRuntime{{"bin/java", "new java"}, {"lib/jli/libjli.dylib", "new library"}};
const Tree kOldApp{{"MacOS/launcher", "old launcher"}, {"Resources/icon.icns", "icon"}};
const Tree kPackage{{"Contents/MacOS/launcher", "new launcher"},
                    {"Contents/runtime/jre-x64/v1/bin/java", "new java"},
                    {"Contents/runtime/jre-x64/v1/lib/jli/libjli.dylib", "new library"}};

// The swap fails: every exchange of places in the watched folder fails from
// the moment the installer asks for the places to swap (the staging is
// done).
class FailingSwap : public install::Kind {
 public:
  FailingSwap(install::Kind& kind, FaultInjectingFileSystem& faults)
      : mKind(kind), mFaults(faults) {}
  const char* label() const override { return mKind.label(); }
  InstallResult stage() override { return mKind.stage(); }
  InstallResult check() override { return mKind.check(); }
  std::vector<SwapItem> swapItems() const override {
    mFaults.failAll(osx::FsOp::Exchange, EIO);
    return mKind.swapItems();
  }
  void settle(const InstallResult& result) override {
    mFaults.clearFaults();
    mKind.settle(result);
  }
  void dispose() override { mKind.dispose(); }

 private:
  install::Kind& mKind;
  FaultInjectingFileSystem& mFaults;
};

// One installation in a fresh folder: the installed item, the download and
// the kind that installs it.
struct Installation {
  InstallEnvironment env;
  Disposal disposal;  // after env's log, before the kind that uses it
  std::string download;
  std::string installed;  // the item's final place
  std::string staged;     // its staging place
  std::string unpacked;   // the path a failed unpack names
  std::unique_ptr<install::Kind> kind;
  Tree current() const {
    if (fs::is_regular_file(installed)) return Tree{{"", readFile(installed)}};
    return readTree(installed);
  }
};

// How a download is broken, or not.
enum class Damage { None, NotUnpackable, FailsItsCheck };

struct Item {
  const char* name;
  std::function<void(Installation&, Damage)> setUp;
  Tree oldItem;
  const char* unpackCause;  // begins the cause of a failed unpack
  const char* checkCause;   // begins the cause of a failed check
};

// Cuts a download to half its length: the unpack fails on it.
void cutShort(const std::string& download) { truncateFile(download, fs::file_size(download) / 2); }

void packRuntime(Installation& s, const Tree& tree) {
  zipTree(s.env.dir / "runtime.zip", tree);
  lzmaPublish(s.env.dir / "runtime.zip", s.download);
  fs::remove(s.env.dir / "runtime.zip");
}

const Item kItems[] = {
    {"runtime",
     [](Installation& s, Damage damage) {
       s.installed = s.env.dir / "runtime/jre-x64/v2";
       writeTree(s.installed, kOldRuntime);
       s.download = s.env.dir / "_tmpJava.lzma";
       Tree tree = kNewRuntime;
       if (damage == Damage::FailsItsCheck) tree.erase(kLibrary);
       packRuntime(s, tree);
       if (damage == Damage::NotUnpackable) cutShort(s.download);
       s.staged = Staging(s.installed).stagedPath();
       s.unpacked = s.env.dir / "_tmpJava.zip";  // what the LZMA unpack writes
       s.kind = std::make_unique<install::RuntimeKind>(
           install::RuntimeItem{s.env.dir / "_tmpJava", s.installed, kLibrary,
                                &makeRuntimeProgramsExecutable, nullptr},
           s.env.log);
     },
     kOldRuntime, "Format: Data error", "no launch library"},
    {"jar",
     [](Installation& s, Damage damage) {
       s.installed = s.env.settings.launcherJar.getPath();
       writeFile(s.installed, "old jar");
       s.download = s.env.dir / "launchertmp.jar.lzma";
       const std::string jar = sampleData(50000, 4);
       writeFile(s.env.dir / "new.jar", jar);
       lzmaPublish(s.env.dir / "new.jar", s.download);
       fs::remove(s.env.dir / "new.jar");
       if (damage == Damage::NotUnpackable) cutShort(s.download);
       // A release that says the jar is another one.
       const std::string sha1 = damage == Damage::FailsItsCheck ? File(s.download).getSHA1() : "";
       s.staged = Staging(s.installed).stagedPath();
       s.unpacked = s.staged;
       s.kind = std::make_unique<install::JarKind>(
           install::JarItem{s.download, s.installed, sha1, "", 0, std::nullopt}, s.env.log);
     },
     Tree{{"", "old jar"}}, "Format: Data error", "jar digest"},
    {"package",
     [](Installation& s, Damage damage) {
       s.installed = s.env.dir / "Fernwatch.app/Contents";
       writeTree(s.installed, kOldApp);
       s.download = s.env.dir / "tmpLauncher.tmp";
       Tree tree = kPackage;
       // The runtime it carries cannot start.
       if (damage == Damage::FailsItsCheck)
         tree.erase("Contents/runtime/jre-x64/v1/lib/jli/libjli.dylib");
       zipTree(s.download, tree);
       if (damage == Damage::NotUnpackable) cutShort(s.download);
       s.staged = Staging(s.installed).stagedPath();
       s.unpacked = s.download;
       s.kind = std::make_unique<platform::PackageKind>(
           File(s.download),
           platform::PackageTarget{s.installed, s.env.dir.path(), "v1", false, true, std::nullopt},
           *s.env.platform, s.disposal, s.env.log);
     },
     kOldApp, "Format: Not a ZIP archive", "no launch library"},
};

// Where the installation is to fail, and what its result must then say.
struct Failure {
  const char* name;
  Damage damage;
  bool swapFails;
  install::Step step;
  InstallResult::Phase phase;
};

const Failure kFailures[] = {
    {"unpack fails", Damage::NotUnpackable, false, install::Step::Stage,
     InstallResult::Phase::Unpack},
    {"check fails", Damage::FailsItsCheck, false, install::Step::Check,
     InstallResult::Phase::Verify},
    {"swap fails", Damage::None, true, install::Step::Swap, InstallResult::Phase::Swap},
};

// What an installation may leave: staging folders, the journal, downloads.
std::vector<std::string> leftovers(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = entry.path().filename().string();
    if (name == ".fernwatch-staging" || name == "package" || name == "install-journal" ||
        name == "_tmpJava.lzma" || name == "_tmpJava.zip" || name == "launchertmp.jar.lzma" ||
        name == "tmpLauncher.tmp" || name.find(".unzip.tmp") != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

TEST(Installer, EachKindInstallsThroughTheOneInstaller) {
  for (const Item& item : kItems) {
    SCOPED_TRACE(item.name);
    Installation s;
    item.setUp(s, Damage::None);
    CurrentDir cwd(s.env.dir.path());
    install::Installer installer(installpaths::journal(s.env.dir.path()), s.env.log);
    InstallResult result = installer.install(*s.kind);
    EXPECT_EQ(result.describe(), "done");
    EXPECT_EQ(result.step, install::Step::Done);
    EXPECT_NE(s.current(), item.oldItem);
    EXPECT_EQ(leftovers(s.env.dir.path()), std::vector<std::string>{});
  }
}

TEST(Installer, AFailedStepKeepsTheInstalledItemAndNamesWhereWhyAndWhat) {
  for (const Item& item : kItems) {
    for (const Failure& failure : kFailures) {
      SCOPED_TRACE(std::string(item.name) + ": " + failure.name);
      FaultInjectingFileSystem faults;  // outlives the disposal's workers
      Installation s;
      item.setUp(s, failure.damage);
      CurrentDir cwd(s.env.dir.path());
      faults.onlyUnder(s.env.dir.path());
      FailingSwap failingSwap(*s.kind, faults);
      install::Kind& kind = failure.swapFails ? failingSwap : *s.kind;
      install::Installer installer(installpaths::journal(s.env.dir.path()), s.env.log);
      InstallResult result;
      {
        osx::ScopedFileSystem scoped(faults);
        result = installer.install(kind);
      }
      s.disposal.wait();

      EXPECT_EQ(result.step, failure.step) << result.stepName();
      EXPECT_EQ(result.phase, failure.phase) << result.describe();
      switch (failure.step) {
        case install::Step::Stage:
          EXPECT_EQ(result.cause.rfind(item.unpackCause, 0), 0u) << result.cause;
          EXPECT_EQ(result.path, s.unpacked);
          break;
        case install::Step::Check:
          EXPECT_EQ(result.cause.rfind(item.checkCause, 0), 0u) << result.cause;
          EXPECT_EQ(result.path.rfind(s.staged, 0), 0u) << result.path;
          break;
        default:
          EXPECT_EQ(result.cause, "not swapped in (Input/output error)");
          EXPECT_EQ(result.path, s.installed);
      }
      EXPECT_EQ(s.current(), item.oldItem);
      EXPECT_EQ(leftovers(s.env.dir.path()), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace fwtest
