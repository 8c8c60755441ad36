// The update planning hands the manifest's SHA-256 and size of the jar's
// download to the real download task: a download whose SHA-1 matches is
// still refused when its SHA-256 or size does not.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <memory>

#include "archive/ArchiveFixtures.h"
#include "config/CheckConfigurationTask.h"
#include "files/SHA1.h"
#include "install/Staging.h"
#include "support/LoopbackServer.h"
#include "support/TestContent.h"
#include "tasks/DefualtTaskFactory.h"
#include "tasks/TaskEnvironment.h"

namespace {

using fwtest::sha256Hex;

// A factory (the product's, or one keeping more) that also keeps the
// download tasks it makes.
template <class Base>
class KeepingDownloads : public Base {
 public:
  using Base::Base;
  std::shared_ptr<Task> createDownloadTask(const tasks::DownloadOptions& options,
                                           std::shared_ptr<Task> success,
                                           std::shared_ptr<Task> failure) override {
    downloads.push_back(Base::createDownloadTask(options, success, failure));
    return downloads.back();
  }
  std::vector<std::shared_ptr<Task>> downloads;
};

// The product's factory, keeping the download tasks it makes.
using KeepingFactory = KeepingDownloads<DefualtTaskFactory>;

// Serves manifest as the launcher's manifest and runs the update planning
// with factory for an installation whose launcher hash is applicationHash
// and jar hash javaLauncherHash (left unset when empty). False when the
// planning fails.
bool plan(fwtest::TaskEnvironment& env, fwtest::LoopbackServer& server, const std::string& manifest,
          const std::string& applicationHash, const std::string& javaLauncherHash,
          DefualtTaskFactory& factory) {
  server.serve("/launcher.json", fwtest::Reply::text(manifest));
  env.settings.manifestUrl = server.url("/launcher.json");
  env.settings.applicationHash = applicationHash;
  if (!javaLauncherHash.empty()) env.settings.javaLauncherHash = javaLauncherHash;
  env.settings.javaVersion = "jre-1";
  auto check = std::make_shared<CheckConfigurationTask>(env.log, factory);
  return check->run(env.runner, env.platform, env.window, env.settings, nullptr);
}

struct DigestCase {
  const char* name;
  std::string extra;  // members beside "sha1" and "url" in "java"."lzma"
  bool installed;
  std::string logged;  // a line the failed download logs
};

// Runs the one download the planning made: downloaded is there afterwards
// exactly when the row says so, and the row's line is in the log.
void runTheDownload(fwtest::TaskEnvironment& env, KeepingFactory& factory,
                    const std::string& downloaded, const DigestCase& c) {
  ASSERT_EQ(factory.downloads.size(), 1u);
  factory.downloads[0]->run(env.runner, env.platform, env.window, env.settings, nullptr);
  EXPECT_EQ(std::filesystem::exists(downloaded), c.installed);
  if (!c.logged.empty()) {
    EXPECT_NE(env.logText().find(c.logged), std::string::npos) << env.logText();
  }
}

TEST(CheckConfigurationDownloads, JarDownloadChecksSha256AndSize) {
  const std::string jar(70000, 'j');
  const std::string size = std::to_string(jar.size());
  const std::vector<DigestCase> cases{
      {"matching", R"(, "sha256": ")" + sha256Hex(jar) + R"(", "size": )" + size, true, ""},
      {"without_members", "", true, ""},
      {"other_sha256", R"(, "sha256": ")" + sha256Hex(jar + "x") + R"(")", false,
       "Download failed: SHA-256 mismatch"},
      {"smaller_size", R"(, "size": 1000)", false,
       "Download failed: size mismatch: longer than the expected 1000 bytes"},
      {"larger_size", R"(, "size": 70001)", false,
       "Download failed: size mismatch: 70000 bytes, expected 70001"},
  };
  for (const DigestCase& c : cases) {
    SCOPED_TRACE(c.name);
    fwtest::TaskEnvironment env;
    fwtest::LoopbackServer server;
    server.serve("/jar.lzma", fwtest::Reply::text(jar));
    const std::string manifest = R"({"java": {"sha1": "new", "lzma": {"sha1": ")" + sha1(jar) +
                                 R"(", "url": ")" + server.url("/jar.lzma") + "\"" + c.extra +
                                 R"(}}, "osx": {"apphash": "current"}})";
    KeepingFactory factory(env.log);
    ASSERT_TRUE(plan(env, server, manifest, "current", "old", factory));
    ASSERT_NO_FATAL_FAILURE(runTheDownload(
        env, factory, env.settings.launcherDir.getPath() + "/launchertmp.jar.lzma", c));
    EXPECT_EQ(server.requestCount("/jar.lzma"), c.installed ? 1 : 3);
  }
}

}  // namespace

namespace {

// The native launcher package's download takes "downloadsha256" and
// "downloadsize" from the platform section.
TEST(CheckConfigurationDownloads, PackageDownloadChecksSha256AndSize) {
  const std::string package(50000, 'p');
  const std::vector<DigestCase> cases{
      {"matching", R"(, "downloadsha256": ")" + sha256Hex(package) + R"(", "downloadsize": 50000)",
       true, ""},
      {"other_sha256", R"(, "downloadsha256": ")" + sha256Hex("x") + R"(")", false,
       "Download failed: SHA-256 mismatch"},
      {"smaller_size", R"(, "downloadsize": 20)", false,
       "Download failed: size mismatch: longer than the expected 20 bytes"},
  };
  for (const DigestCase& c : cases) {
    SCOPED_TRACE(c.name);
    fwtest::TaskEnvironment env;
    fwtest::LoopbackServer server;
    server.serve("/app.zip", fwtest::Reply::text(package));
    const std::string manifest = R"({"osx": {"apphash": "new", "applink": ")" +
                                 server.url("/app.zip") + R"(", "downloadhash": ")" +
                                 sha1(package) + "\"" + c.extra + "}}";
    KeepingFactory factory(env.log);
    ASSERT_TRUE(plan(env, server, manifest, "old", "", factory));
    ASSERT_NO_FATAL_FAILURE(
        runTheDownload(env, factory, env.settings.tmpDir.getPath() + "/tmpLauncher.tmp", c));
  }
}

}  // namespace

namespace {

// The product's factory, keeping the jar installations it makes.
class KeepingInstallFactory : public DefualtTaskFactory {
 public:
  using DefualtTaskFactory::DefualtTaskFactory;
  std::shared_ptr<Task> createInstallJarTask(const tasks::JarInstall& install,
                                             std::shared_ptr<Task> success,
                                             std::shared_ptr<Task> failure) override {
    installs.push_back(DefualtTaskFactory::createInstallJarTask(install, success, failure));
    return installs.back();
  }
  std::vector<std::shared_ptr<Task>> installs;
};

// The planning hands the manifest's digests and size of the unpacked jar
// ("java"."sha1", "sha256", "size") to the jar's installation, which keeps
// the installed jar when the unpacked one differs from them.
TEST(CheckConfigurationDownloads, JarInstallChecksTheUnpackedJarsDigestsAndSize) {
  // A jar is a ZIP archive of compressed classes: LZMA hardly shrinks it.
  const std::string jar = fwtest::randomBytes(80000, 11);
  struct Case {
    const char* name;
    std::string members;  // of "java", beside "lzma"
    bool installed;
  };
  const std::string size = std::to_string(jar.size());
  const Case cases[] = {
      {"matching",
       R"("sha1": ")" + sha1(jar) + R"(", "sha256": ")" + sha256Hex(jar) + R"(", "size": )" + size,
       true},
      {"other_sha1", R"("sha1": ")" + sha1(jar + "x") + R"(")", false},
      {"other_sha256",
       R"("sha1": ")" + sha1(jar) + R"(", "sha256": ")" + sha256Hex(jar + "x") + R"(")", false},
      {"smaller_size", R"("sha1": ")" + sha1(jar) + R"(", "size": 1000)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fwtest::TaskEnvironment env;
    std::string manifest = R"({"java": {)" + c.members +
                           R"(, "lzma": {"sha1": "x", "url": "http://127.0.0.1:9/jar.lzma"}},)"
                           R"( "osx": {"apphash": "current"}})";
    fwtest::LoopbackServer server;
    KeepingInstallFactory factory(env.log);
    ASSERT_TRUE(plan(env, server, manifest, "current", "old", factory));
    ASSERT_EQ(factory.installs.size(), 1u);
    // What the download leaves: the jar packed with the publisher's encoder.
    const std::string dir = env.settings.launcherDir.getPath();
    fwtest::writeFile(dir + "/new.jar", jar);
    fwtest::RunResult packed =
        fwtest::run(fwtest::publishTool(),
                    {"fernwatch-publish", "lzma", dir + "/new.jar", dir + "/launchertmp.jar.lzma"});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    fwtest::writeFile(env.settings.launcherJar.getPath(), "old jar");
    factory.installs[0]->run(env.runner, env.platform, env.window, env.settings, nullptr);
    EXPECT_EQ(fwtest::readFile(env.settings.launcherJar.getPath()), c.installed ? jar : "old jar");
    EXPECT_FALSE(std::filesystem::exists(dir + "/launchertmp.jar.lzma"));
  }
}

}  // namespace

namespace {

// The product's factory, keeping the jar's download and installation.
using KeepingJarFactory = KeepingDownloads<KeepingInstallFactory>;

// The planning lets the jar's download unpack it into the jar's staging
// place while it arrives, never past the manifest's size of the jar; the
// installation takes that file.
TEST(CheckConfigurationDownloads, TheJarIsUnpackedWhileItDownloads) {
  const std::string jar = fwtest::sampleData(200000, 9);
  fwtest::TempDir work;
  fwtest::writeFile(work / "new.jar", jar);
  fwtest::RunResult run = fwtest::run(
      fwtest::publishTool(), {"fernwatch-publish", "lzma", work / "new.jar", work / "new.lzma"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string packed = fwtest::readFile(work / "new.lzma");
  struct Case {
    const char* name;
    std::string size;  // the manifest's size of the unpacked jar
    bool staged;
  };
  const Case cases[] = {
      {"size of the jar", std::to_string(jar.size()), true},
      {"no size", "", true},
      {"a byte less than the jar", std::to_string(jar.size() - 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fwtest::TaskEnvironment env;
    fwtest::LoopbackServer server;
    server.serve("/jar.lzma", fwtest::Reply::text(packed));
    std::string members = R"("sha1": ")" + sha1(jar) + "\"";
    if (!c.size.empty()) members += R"(, "size": )" + c.size;
    const std::string manifest = R"({"java": {)" + members + R"(, "lzma": {"sha1": ")" +
                                 sha1(packed) + R"(", "url": ")" + server.url("/jar.lzma") +
                                 R"("}}, "osx": {"apphash": "current"}})";
    KeepingJarFactory factory(env.log);
    ASSERT_TRUE(plan(env, server, manifest, "current", "old", factory));
    ASSERT_EQ(factory.downloads.size(), 1u);
    ASSERT_EQ(factory.installs.size(), 1u);
    factory.downloads[0]->run(env.runner, env.platform, env.window, env.settings, nullptr);
    const std::string download = env.settings.launcherDir.getPath() + "/launchertmp.jar.lzma";
    const std::string staged = Staging(env.settings.launcherJar.getPath()).stagedPath();
    ASSERT_TRUE(std::filesystem::exists(download));
    // The download hands the install its unpack in the process, nothing on disk.
    EXPECT_EQ(factory.downloads[0]->handedOn.has_value(), c.staged);
    EXPECT_FALSE(std::filesystem::exists(download + ".unpacked"));
    EXPECT_EQ(std::filesystem::exists(staged), c.staged);
    if (c.staged) {
      EXPECT_TRUE(fwtest::readFile(staged) == jar);
    }
    fwtest::writeFile(env.settings.launcherJar.getPath(), "old jar");
    factory.installs[0]->run(env.runner, env.platform, env.window, env.settings,
                             factory.downloads[0]);
    EXPECT_TRUE(fwtest::readFile(env.settings.launcherJar.getPath()) ==
                (c.staged ? jar : "old jar"));
    EXPECT_FALSE(std::filesystem::exists(staged));
    EXPECT_FALSE(factory.downloads[0]->handedOn.has_value());
  }
}

}  // namespace
