// The updater killed with SIGKILL at every step of a fresh install and of
// each kind of update; the next normal start must end with a working
// installation, the jar running, and nothing of the interrupted attempt
// left. The steps are the updater's crash-test hook (FERNWATCH_KILL_AT,
// osx/FileSystemKillPoint.h), plus a kill from outside while a download is
// being written.
#include <signal.h>

#include "E2eFixture.h"

namespace e2e {
namespace {

enum class Scenario { FreshInstall, JarUpdate, NativeUpdate };

struct KillCase {
  Scenario scenario;
  std::string step;  // a hook step, or "@<file>" for a kill once the data folder holds it
};

std::string scenarioName(Scenario s) {
  switch (s) {
    case Scenario::FreshInstall:
      return "fresh";
    case Scenario::JarUpdate:
      return "jar";
    case Scenario::NativeUpdate:
      return "native";
  }
  return "?";
}

std::vector<KillCase> killCases() {
  std::vector<KillCase> cases;
  auto add = [&](Scenario s, std::vector<std::string> steps) {
    for (auto& step : steps) cases.push_back({s, step});
  };
  const std::vector<std::string> package = {"@tmpLauncher.tmp",      "package-downloaded",
                                            "package-unpacked",      "package-swap-begun",
                                            "package-swap-rename#1", "package-swap-cleaned"};
  std::vector<std::string> fresh = package;
  for (const char* step : {"@launchertmp.jar.lzma", "jar-downloaded", "jar-unpacked",
                           "jar-swap-begun", "jar-swap-rename#1", "jar-swap-cleaned"}) {
    fresh.push_back(step);
  }
  add(Scenario::FreshInstall, fresh);
  add(Scenario::JarUpdate, {"@launchertmp.jar.lzma", "jar-downloaded", "jar-unpacked",
                            "jar-swap-begun", "jar-swap-rename#1", "jar-swap-cleaned"});
  add(Scenario::NativeUpdate, package);
  return cases;
}

class KillDuringInstallTest : public EndToEndTest, public ::testing::WithParamInterface<KillCase> {
 protected:
  // Everything an interrupted installation could leave, below root.
  std::vector<std::string> leftovers(const std::string& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (name == ".fernwatch-staging" || name == "install-journal" ||
          name == "install-journal.new" || name == "tmpLauncher.tmp" ||
          name == "launchertmp.jar.lzma" || name == "launchertmp.jar" ||
          name.find("_tmp") != std::string::npos || name.find(".partial") != std::string::npos ||
          name.find(".validator") != std::string::npos ||
          name.find(".unzip.tmp") != std::string::npos) {
        found.push_back(it->path().string());
      }
    }
    return found;
  }

  // Kills every updater of this test once the data folder holds file, or
  // the part of it that a download in progress keeps beside it.
  std::function<void()> killWhenPresent(const std::string& file) {
    return [this, file] {
      std::string path = data + "/" + file;
      if (!fs::exists(path) && !fs::exists(path + ".partial")) return;
      for (auto& [pid, cmdline] : processesMentioning("nativeUpdater")) {
        if (has(cmdline, root)) kill(pid, SIGKILL);
      }
    };
  }
};

TEST_P(KillDuringInstallTest, NextStartEndsWithAWorkingInstallation) {
  const KillCase& c = GetParam();
  std::string release = "r1";
  std::string runtimeName = runtimeVersion();
  if (c.scenario == Scenario::FreshInstall) {
    publishOrFail(ReleaseRecipe{});
  } else {
    install(ReleaseRecipe{});
    ReleaseRecipe next;
    next.name = "r2";
    if (c.scenario == Scenario::JarUpdate) {
      next.nativeName = "r1";
      next.jarRelease = "r2";
      release = "r2";
    } else {
      runtimeName = "17-e2e-next";
      std::string other = root + "/runtimes/" + runtimeName;
      fs::create_directories(root + "/runtimes");
      fs::create_directory_symlink(runtime(), other);
      next.runtimeDir = other;
    }
    publishOrFail(next);
  }

  std::function<void()> whileRunning;
  if (c.step[0] == '@') {
    // The first answer for the watched download stops half-way for a while,
    // so that the kill surely falls while its file is being written, however
    // small it is and however busy the machine; later answers run through.
    std::string nativeRelease = c.scenario == Scenario::NativeUpdate ? "r2" : "r1";
    std::string served =
        c.step == "@tmpLauncher.tmp" ? packageFile(nativeRelease) : jarFile(release);
    std::string file = releaseDir() + "/" + served;
    server.serve("/release/" + served, [file](const fwtest::SeenRequest&, int hit) {
      fwtest::Reply reply = fwtest::Reply::fromFile(file);
      reply.ranges = true;
      if (hit == 1) {
        reply.stallAfterBytes = std::filesystem::file_size(file) / 2;
        reply.stallMs = 3000;
      }
      return reply;
    });
    whileRunning = killWhenPresent(c.step.substr(1));
  } else {
    extraEnv["FERNWATCH_KILL_AT"] = c.step;
  }
  auto killed = start(manifestUrl(), whileRunning);
  ASSERT_FALSE(killed.timedOut) << killed.output;
  // The kill came before the updater restarted the launcher.
  ASSERT_FALSE(has(killed.output, sampleLine(release))) << killed.output;

  extraEnv.clear();
  auto result = start();
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_TRUE(has(result.output, sampleLine(release)))
      << killed.output << "\n---\n"
      << result.output << "\n---\n"
      << fwtest::readFile(data + "/nativelog.txt") << "\n---\n"
      << fwtest::readFile(data + "/nativeupdaterlog.txt");
  // The journal a kill left is the installation's own: finished, never refused.
  for (const char* log : {"/nativelog.txt", "/nativeupdaterlog.txt"}) {
    EXPECT_FALSE(has(fwtest::readFile(data + log), "Refusing the install journal"))
        << fwtest::readFile(data + log);
  }
  EXPECT_FALSE(fs::exists(data + "/install-journal.rejected"));
  EXPECT_EQ(installedRuntimes(), std::vector<std::string>{runtimeName});
  EXPECT_EQ(jarSha1(), File(sampleJar(release)).getSHA1());
  EXPECT_TRUE(fs::exists(bundle + "/Contents/MacOS/launcher"));
  EXPECT_TRUE(fs::exists(bundle + "/Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater"));
  EXPECT_EQ(leftovers(bundle), std::vector<std::string>{});
  EXPECT_EQ(leftovers(data), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Steps, KillDuringInstallTest, ::testing::ValuesIn(killCases()),
                         [](const auto& info) {
                           std::string name = scenarioName(info.param.scenario) + "_";
                           for (char ch : info.param.step) {
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace e2e
