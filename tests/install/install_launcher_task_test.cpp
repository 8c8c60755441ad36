#include "tasks/InstallLauncherTask.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cctype>

#include "InstallFixtures.h"
#include "files/SHA1.h"

namespace fwtest {
namespace {

std::string upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class InstallLauncherTaskTest : public ::testing::Test {
 public:
  std::string base() const { return File(env.settings.launcherDir, "launcher").getPath(); }
  std::string installedJar() const { return env.settings.launcherJar.getPath(); }

  // Packs content where the download task leaves the launcher package.
  void publishJar(const std::string& content, bool knownSize = true) {
    writeFile(env.dir / "new.jar", content);
    if (knownSize) {
      lzmaPublish(env.dir / "new.jar", base() + "tmp.jar.lzma");
    } else {
      lzmaXz(env.dir / "new.jar", base() + "tmp.jar.lzma");
    }
    fs::remove(env.dir / "new.jar");
  }

  std::shared_ptr<InstallLauncherTask> task() {
    return env.make<InstallLauncherTask>(base(), env.recorder("success"), env.recorder("failure"));
  }

  void expectNoLeftovers() {
    EXPECT_FALSE(fs::exists(base() + "tmp.jar.lzma"));
    EXPECT_FALSE(fs::exists(base() + "tmp.jar"));
    EXPECT_FALSE(fs::exists(installedJar() + ".previous"));
  }

  InstallEnvironment env;
};

TEST_F(InstallLauncherTaskTest, ReplacesTheInstalledJarWithTheUnpackedOne) {
  const std::string newJar = sampleData(300000, 7);
  struct Case {
    const char* name;
    bool installed;
    bool knownSize;
  };
  for (const Case& c :
       {Case{"update, size in header", true, true}, Case{"update, size unknown", true, false},
        Case{"first installation", false, true}}) {
    SCOPED_TRACE(c.name);
    fs::remove(installedJar());
    if (c.installed) writeFile(installedJar(), "old launcher");
    publishJar(newJar, c.knownSize);

    auto install = task();
    EXPECT_EQ(env.runAlone(install), (std::vector<std::string>{"success", "next"}));
    EXPECT_EQ(env.journal[0].origin, install);
    EXPECT_EQ(readFile(installedJar()), newJar);
    expectNoLeftovers();
  }
  EXPECT_EQ(installedJar(), env.dir / "launcher.jar");
  EXPECT_NE(env.logText().find("Installing java launcher\nUnpacking launcher\n"), std::string::npos)
      << env.logText();
}

TEST_F(InstallLauncherTaskTest, ReportsUnpackingInTheWindowAndQueuesFailureOnlyOnFailure) {
  publishJar("jar");
  env.runAlone(task());
  EXPECT_EQ(env.window.names(),
            (std::vector<std::string>{"setIndeterminate(1)", "setStatusText(Unpacking launcher)",
                                      "setDetailText()", "setProgress(100)"}));

  // A success is never reported as a failure, even without a success task.
  publishJar("newer jar");
  auto noSuccessTask = env.make<InstallLauncherTask>(base(), nullptr, env.recorder("failure"));
  EXPECT_EQ(env.runAlone(noSuccessTask), std::vector<std::string>{"next"});
  EXPECT_EQ(readFile(installedJar()), "newer jar");
}

// Each way the package can fail to give a jar: the installed launcher
// stays, nothing of the new one is left, the failure successor runs.
TEST_F(InstallLauncherTaskTest, FailedUnpackKeepsTheInstalledJar) {
  struct Case {
    const char* name;
    std::function<void(InstallLauncherTaskTest&)> prepare;
    InstallResult::Phase phase;  // where the result says it stopped
  };
  const Case cases[] = {
      {"no download", [](InstallLauncherTaskTest&) {}, InstallResult::Phase::Unpack},
      {"not LZMA",
       [](InstallLauncherTaskTest& t) { writeFile(t.base() + "tmp.jar.lzma", "garbage bytes"); },
       InstallResult::Phase::Unpack},
      {"cut short",
       [](InstallLauncherTaskTest& t) {
         t.publishJar(sampleData(200000, 3));
         truncateFile(t.base() + "tmp.jar.lzma", 20000);
       },
       InstallResult::Phase::Unpack},
      {"empty jar", [](InstallLauncherTaskTest& t) { t.publishJar(""); },
       InstallResult::Phase::Verify},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(installedJar(), "old launcher");
    c.prepare(*this);
    auto install = task();
    EXPECT_EQ(env.runAlone(install), (std::vector<std::string>{"failure", "next"}));
    EXPECT_EQ(install->result().phase, c.phase) << install->result().describe();
    EXPECT_EQ(readFile(installedJar()), "old launcher");
    expectNoLeftovers();
  }
  EXPECT_NE(env.logText().find("Launcher not unpacked, keeping the installed launcher\n"),
            std::string::npos);
}

std::string sha256Of(const std::string& data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  std::string hex;
  for (unsigned char b : digest) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 15];
  }
  return hex;
}

// What the release says of the unpacked jar is enforced before the swap: a
// size bounds the unpack and must match, the digests must match; any
// mismatch keeps the installed jar and leaves nothing of the new one.
TEST_F(InstallLauncherTaskTest, TheReleasesSizeAndDigestsOfTheJarDecide) {
  const std::string newJar = sampleData(150000, 5);
  const std::string jarSha1 = sha1(newJar);
  const std::string jarSha256 = sha256Of(newJar);
  const std::string otherSha1 = sha1("other");
  const std::string otherSha256 = sha256Of("other");
  struct Case {
    const char* name;
    bool knownSize;  // the package's header gives the size
    std::string sha1;
    std::string sha256;
    uint64_t size;
    bool installed;    // the new jar is in place afterwards
    const char* said;  // in the log after a success, in the result's cause after a failure
  };
  const Case cases[] = {
      {"all given and right", true, jarSha1, jarSha256, newJar.size(), true, "Unpack successful"},
      {"upper-case digests", false, upper(jarSha1), upper(jarSha256), newJar.size(), true,
       "Unpack successful"},
      {"nothing given", false, "", "", 0, true, "Unpack successful"},
      {"SHA-1 wrong", true, otherSha1, jarSha256, newJar.size(), false, "jar digest "},
      {"SHA-256 wrong", true, jarSha1, otherSha256, 0, false, "jar SHA-256 "},
      {"header larger than the release's size", true, "", "", newJar.size() - 1, false,
       "Unpacked size over the limit"},
      {"stream longer than the release's size", false, "", "", 1000, false,
       "Unpacked size over the limit"},
      {"release's size larger", false, "", jarSha256, newJar.size() + 1, false,
       "jar has 150000 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(installedJar(), "old launcher");
    publishJar(newJar, c.knownSize);
    auto install = task();
    install->setExpectedJar(c.sha1, c.sha256, c.size);
    std::size_t logStart = env.logText().size();
    EXPECT_EQ(env.runAlone(install),
              (std::vector<std::string>{c.installed ? "success" : "failure", "next"}));
    EXPECT_EQ(readFile(installedJar()), c.installed ? newJar : "old launcher");
    expectNoLeftovers();
    EXPECT_FALSE(fs::exists(env.dir / ".fernwatch-staging"));
    if (c.installed) {
      EXPECT_TRUE(install->result().ok()) << install->result().describe();
      EXPECT_NE(env.logText().find(c.said, logStart), std::string::npos) << env.logText();
    } else {
      EXPECT_NE(install->result().step, InstallResult::Step::Swap);
      EXPECT_NE(install->result().cause.find(c.said), std::string::npos)
          << install->result().describe();
    }
  }
}

TEST_F(InstallLauncherTaskTest, CloseRequestKeepsTheNewJarAndSelectsFailure) {
  env.window.onCall = [this](const RecordingWindow::Call& call) {
    if (call.name == "setStatusText") env.window.close();
  };
  writeFile(installedJar(), "old launcher");
  publishJar("new launcher");
  EXPECT_EQ(env.runAlone(task()), (std::vector<std::string>{"failure", "next"}));
  EXPECT_EQ(readFile(installedJar()), "new launcher");

  // Without successors a closed window queues nothing, and the handler is
  // gone once the task has ended.
  publishJar("newer launcher");
  std::size_t entries = 0;
  auto bare = env.make<InstallLauncherTask>(base(), nullptr, nullptr);
  EXPECT_EQ(env.runAlone(bare, &entries), std::vector<std::string>{"next"});
  EXPECT_EQ(entries, 2u);
  EXPECT_EQ(readFile(installedJar()), "newer launcher");
  env.window.onCall = nullptr;
  env.window.close();
}

}  // namespace
}  // namespace fwtest
