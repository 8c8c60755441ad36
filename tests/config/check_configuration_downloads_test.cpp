// The update planning hands the manifest's SHA-256 and size of the jar's
// download to the real download task: a download whose SHA-1 matches is
// still refused when its SHA-256 or size does not.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <memory>

#include "config/CheckConfigurationTask.h"
#include "files/SHA1.h"
#include "support/LoopbackServer.h"
#include "tasks/DefualtTaskFactory.h"
#include "tasks/TaskEnvironment.h"

namespace {

std::string sha256Hex(const std::string& content) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(content.data()), content.size());
  char hex[sizeof out * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  return hex;
}

// The product's factory, keeping the download tasks it makes.
class KeepingFactory : public DefualtTaskFactory {
 public:
  using DefualtTaskFactory::DefualtTaskFactory;
  std::shared_ptr<Task> createDownloadFileTask(const std::string& url, const std::string& dest,
                                               const std::string& text, int tries,
                                               const std::string& hash,
                                               std::shared_ptr<Task> success,
                                               std::shared_ptr<Task> failure) override {
    downloads.push_back(
        DefualtTaskFactory::createDownloadFileTask(url, dest, text, tries, hash, success, failure));
    return downloads.back();
  }
  std::vector<std::shared_ptr<Task>> downloads;
};

struct DigestCase {
  const char* name;
  std::string extra;  // members beside "sha1" and "url" in "java"."lzma"
  bool installed;
  std::string logged;  // a line the failed download logs
};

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
    server.serve("/launcher.json",
                 fwtest::Reply::text(R"({"java": {"sha1": "new", "lzma": {"sha1": ")" + sha1(jar) +
                                     R"(", "url": ")" + server.url("/jar.lzma") + "\"" + c.extra +
                                     R"(}}, "osx": {"apphash": "current"}})"));
    env.settings.manifestUrl = server.url("/launcher.json");
    env.settings.applicationHash = "current";
    env.settings.javaLauncherHash = "old";
    env.settings.javaVersion = "jre-1";
    KeepingFactory factory(env.log);
    auto check = std::make_shared<CheckConfigurationTask>(env.log, factory);
    ASSERT_TRUE(check->run(env.runner, env.platform, env.window, env.settings, nullptr));
    ASSERT_EQ(factory.downloads.size(), 1u);
    factory.downloads[0]->run(env.runner, env.platform, env.window, env.settings, nullptr);
    const std::string downloaded = env.settings.launcherDir.getPath() + "/launchertmp.jar.lzma";
    EXPECT_EQ(std::filesystem::exists(downloaded), c.installed);
    if (!c.logged.empty()) {
      EXPECT_NE(env.logText().find(c.logged), std::string::npos) << env.logText();
    }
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
    server.serve(
        "/launcher.json",
        fwtest::Reply::text(R"({"osx": {"apphash": "new", "applink": ")" + server.url("/app.zip") +
                            R"(", "downloadhash": ")" + sha1(package) + "\"" + c.extra + "}}"));
    env.settings.manifestUrl = server.url("/launcher.json");
    env.settings.applicationHash = "old";
    env.settings.javaVersion = "jre-1";
    KeepingFactory factory(env.log);
    auto check = std::make_shared<CheckConfigurationTask>(env.log, factory);
    ASSERT_TRUE(check->run(env.runner, env.platform, env.window, env.settings, nullptr));
    ASSERT_EQ(factory.downloads.size(), 1u);
    factory.downloads[0]->run(env.runner, env.platform, env.window, env.settings, nullptr);
    const std::string downloaded = env.settings.tmpDir.getPath() + "/tmpLauncher.tmp";
    EXPECT_EQ(std::filesystem::exists(downloaded), c.installed);
    if (!c.logged.empty()) {
      EXPECT_NE(env.logText().find(c.logged), std::string::npos) << env.logText();
    }
  }
}

}  // namespace
