// The update's tasks as made from the plan: a factory that makes tasks of
// its own types still gets every check and option of a download and an
// install; the planning task reads its manifest from the source it is given
// (in memory here) and queues the chain the plan says.
#include "config/UpdateChain.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/ArchiveFixtures.h"
#include "config/CheckConfigurationTask.h"
#include "config/ManifestSource.h"
#include "driver/PlanningFactory.h"
#include "files/SHA1.h"
#include "install/Staging.h"
#include "support/LogLines.h"
#include "support/LoopbackServer.h"
#include "support/TestContent.h"
#include "tasks/DefualtTaskFactory.h"
#include "tasks/TaskEnvironment.h"

namespace {

using fwtest::sha256Hex;

// A task of the factory's own type around the product's task: it runs the
// task it holds, whatever its type.
class Wrapped : public Task {
 public:
  Wrapped(std::shared_ptr<Task> inner, LogFile& log, TaskFactory& factory)
      : Task(log, factory), inner(std::move(inner)) {}
  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override {
    return inner->run(runner, platform, window, settings, origin);
  }
  std::shared_ptr<Task> inner;
};

// The product's factory, answering every download and jar install wrapped in
// a task of its own type, and keeping them.
class WrappingFactory : public DefualtTaskFactory {
 public:
  explicit WrappingFactory(LogFile& log) : DefualtTaskFactory(log), mLog(log) {}
  std::shared_ptr<Task> createDownloadTask(const tasks::DownloadOptions& options,
                                           std::shared_ptr<Task> success,
                                           std::shared_ptr<Task> failure) override {
    downloads.push_back(std::make_shared<Wrapped>(
        DefualtTaskFactory::createDownloadTask(options, success, failure), mLog, *this));
    return downloads.back();
  }
  std::shared_ptr<Task> createInstallJarTask(const tasks::JarInstall& install,
                                             std::shared_ptr<Task> success,
                                             std::shared_ptr<Task> failure) override {
    installs.push_back(std::make_shared<Wrapped>(
        DefualtTaskFactory::createInstallJarTask(install, success, failure), mLog, *this));
    return installs.back();
  }
  std::vector<std::shared_ptr<Task>> downloads;
  std::vector<std::shared_ptr<Task>> installs;

 private:
  LogFile& mLog;
};

// Plans the update of an installation with launcher "current" and jar
// "old" to manifest, read from memory.
void plan(fwtest::TaskEnvironment& env, const std::string& manifest, TaskFactory& factory) {
  env.settings.manifestUrl = "http://manifest.invalid/launcher.json";
  env.settings.applicationHash = "current";
  env.settings.javaLauncherHash = "old";
  env.settings.javaVersion = "jre-1";
  auto source = config::InMemoryManifestSource::text(manifest);
  auto check =
      std::make_shared<CheckConfigurationTask>(env.log, factory, tasks::PlanningStart{}, source);
  ASSERT_TRUE(check->run(env.runner, env.platform, env.window, env.settings, nullptr));
}

// The jar's download refuses a body of another SHA-256 or size, unpacks the
// jar while it arrives, and the jar's install refuses an unpacked jar of
// another SHA-256, though the factory's tasks are none of the product's
// types.
TEST(UpdateChain, AFactoryOfItsOwnTaskTypesLosesNoCheck) {
  const std::string jar = fwtest::randomBytes(60000, 5);
  fwtest::TempDir work;
  fwtest::writeFile(work / "new.jar", jar);
  fwtest::RunResult packing = fwtest::run(
      fwtest::publishTool(), {"fernwatch-publish", "lzma", work / "new.jar", work / "new.lzma"});
  ASSERT_EQ(packing.exitCode, 0) << packing.err;
  const std::string packed = fwtest::readFile(work / "new.lzma");
  const std::string packedSize = std::to_string(packed.size());
  struct Case {
    const char* name;
    std::string lzma;  // members of "java"."lzma" beside "sha1" and "url"
    std::string jarSha256;
    bool downloaded;
    bool installed;
  };
  const Case cases[] = {
      {"matching", R"(, "sha256": ")" + sha256Hex(packed) + R"(", "size": )" + packedSize,
       sha256Hex(jar), true, true},
      {"other SHA-256 of the download", R"(, "sha256": ")" + sha256Hex(packed + "x") + "\"",
       sha256Hex(jar), false, false},
      {"smaller size of the download", R"(, "size": 100)", sha256Hex(jar), false, false},
      {"other SHA-256 of the jar", "", sha256Hex(jar + "x"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fwtest::TaskEnvironment env;
    fwtest::LoopbackServer server;
    server.serve("/jar.lzma", fwtest::Reply::text(packed));
    const std::string manifest = R"({"java": {"sha1": ")" + sha1(jar) + R"(", "sha256": ")" +
                                 c.jarSha256 + R"(", "lzma": {"sha1": ")" + sha1(packed) +
                                 R"(", "url": ")" + server.url("/jar.lzma") + "\"" + c.lzma +
                                 R"(}}, "osx": {"apphash": "current"}})";
    WrappingFactory factory(env.log);
    ASSERT_NO_FATAL_FAILURE(plan(env, manifest, factory));
    ASSERT_EQ(factory.downloads.size(), 1u);
    ASSERT_EQ(factory.installs.size(), 1u);
    factory.downloads[0]->run(env.runner, env.platform, env.window, env.settings, nullptr);
    const std::string download = env.settings.launcherDir.getPath() + "/launchertmp.jar.lzma";
    const std::string staged = Staging(env.settings.launcherJar.getPath()).stagedPath();
    EXPECT_EQ(std::filesystem::exists(download), c.downloaded);
    // The stream unpack: the jar is in its staging place once downloaded.
    EXPECT_EQ(std::filesystem::exists(staged), c.downloaded);
    if (!c.downloaded) {
      EXPECT_NE(env.logText().find("Download failed: "), std::string::npos) << env.logText();
      continue;
    }
    fwtest::writeFile(env.settings.launcherJar.getPath(), "old jar");
    factory.installs[0]->run(env.runner, env.platform, env.window, env.settings, nullptr);
    EXPECT_TRUE(fwtest::readFile(env.settings.launcherJar.getPath()) ==
                (c.installed ? jar : "old jar"));
  }
}

// An installation in a temporary folder planned with a PlanningFactory and
// a manifest from memory: no server.
struct InMemoryPlanning {
  explicit InMemoryPlanning(const std::string& jar) {
    fake.appDataFolder = dir.path();
    fake.appDir = dir.path();
    fake.executable = dir / "launcher";
    fwtest::writeFile(fake.executable, "launcher v1");
    if (!jar.empty()) fwtest::writeFile(dir / "launcher.jar", jar);
    fake.latestJava = "1.8.0_40";
    settings = std::make_unique<Settings>(&fake, args);
    log = std::make_unique<LogFile>(dir / "nativelog.txt", false, false);
    factory = std::make_unique<fwtest::PlanningFactory>(*log);
  }

  std::vector<std::string> run(const config::ManifestSource& source) {
    Platform* platform = &fake;
    TaskRunner runner(platform, window, *settings);
    runner.addTask(
        std::make_shared<CheckConfigurationTask>(*log, *factory, tasks::PlanningStart{}, source),
        nullptr);
    runner.runTasks(nullptr);
    return factory->journal;
  }

  fwtest::TempDir dir;
  fwtest::FakePlatform fake;
  std::vector<std::string> args{dir / "launcher", "--manifestUrl", "http://manifest.invalid/m"};
  std::unique_ptr<Settings> settings;
  std::unique_ptr<LogFile> log;
  fwtest::RecordingWindow window;
  std::unique_ptr<fwtest::PlanningFactory> factory;
};

std::string sha1Of(const std::string& content) {
  class SHA1 digest;
  digest.update(content);
  return digest.final();
}

TEST(UpdateChain, TwoItemsDownloadSideBySideThenInstallInOrder) {
  InMemoryPlanning p("jar v1");
  p.factory->onUpdateLauncher = [&] { fwtest::writeFile(p.fake.executable, "launcher v2"); };
  p.factory->onInstallLauncher = [&] { fwtest::writeFile(p.dir / "launcher.jar", "jar v2"); };
  auto source = config::InMemoryManifestSource::text(
      R"({"java": {"sha1": ")" + sha1Of("jar v2") +
      R"(", "sha256": "jar256", "size": 6, "lzma": {"sha1": "jarlzmasha", "sha256": "lzma256",)"
      R"( "size": 50, "url": "http://dl/launcher.jar.lzma"}}, "osx": {"apphash": ")" +
      sha1Of("launcher v2") +
      R"(", "applink": "http://dl/app.zip", "downloadhash": "appzipsha",)"
      R"( "downloadsha256": "zip256", "downloadsize": 70}})");
  std::vector<std::string> journal = p.run(source);
  EXPECT_EQ(source.asked(), std::vector<std::string>{"http://manifest.invalid/m"});
  EXPECT_EQ(p.factory->sideBySide, std::vector<std::size_t>{2});
  ASSERT_EQ(journal.size(), 5u);
  EXPECT_EQ(journal[1], "updateLauncher " + p.dir / "tmpLauncher.tmp");
  EXPECT_EQ(journal[3], "installLauncher " + p.dir / "launcher");
  EXPECT_EQ(journal[4], "startJar");
  // What the factory was given for the two downloads and the jar.
  ASSERT_EQ(p.factory->downloadOptions.size(), 2u);
  const tasks::DownloadOptions& package = p.factory->downloadOptions[0];
  EXPECT_EQ(package.sha256, "zip256");
  EXPECT_EQ(package.size, 70u);
  EXPECT_EQ(package.stream, tasks::StreamUnpack::PackageZip);
  EXPECT_TRUE(package.putOffWhenSlow);
  const tasks::DownloadOptions& jar = p.factory->downloadOptions[1];
  EXPECT_EQ(jar.sha256, "lzma256");
  EXPECT_EQ(jar.size, 50u);
  EXPECT_EQ(jar.stream, tasks::StreamUnpack::JarLzma);
  EXPECT_EQ(jar.streamMaxOutput, 6u);
  ASSERT_EQ(p.factory->jarInstalls.size(), 1u);
  EXPECT_EQ(p.factory->jarInstalls[0].sha256, "jar256");
  EXPECT_EQ(p.factory->jarInstalls[0].size, 6u);
  EXPECT_EQ(p.settings->javaVersion, "1.8.0_40");
}

// Without a manifest the log names the source's failure; what follows
// depends on what is installed.
TEST(UpdateChain, AManifestThatCannotBeHadRestartsOnlyWhatCanRun) {
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "installed" : "fresh");
    InMemoryPlanning p(installed ? "jar v1" : "");
    auto source = config::InMemoryManifestSource::failing("connection refused");
    std::vector<std::string> journal = p.run(source);
    EXPECT_EQ(journal,
              std::vector<std::string>{installed ? "startJar"
                                                 : "fail [Unable to download Fernwatch. Please "
                                                   "try again later.] fatal"});
    std::vector<std::string> lines = fwtest::logLinesOf(p.dir / "nativelog.txt");
    std::vector<std::string> expected = {
        "LauncherConfiguration from: http://manifest.invalid/m",
        "Failed to download config file: connection refused (http://manifest.invalid/m)",
        "Failed to download manifest"};
    if (installed) expected.push_back("runJavaLauncher");
    EXPECT_EQ(lines, expected);
    // The player reads why the installed game starts without an update.
    std::vector<std::string> shown;
    for (const auto& call : p.window.callsNamed("setStatusText")) shown.push_back(call.arg);
    EXPECT_EQ(shown, installed
                         ? std::vector<std::string>{CheckConfigurationTask::kServerUnreachable}
                         : std::vector<std::string>{});
  }
}

}  // namespace
