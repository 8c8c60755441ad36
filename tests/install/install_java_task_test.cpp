#include "tasks/InstallJavaTask.h"

#include <gtest/gtest.h>

#include "InstallFixtures.h"

namespace fwtest {
namespace {

const std::string kRuntimes = "runtime/jre-x64";

// A runtime as the publisher packs it: programs in bin, one in a
// sub-directory of bin, the launch library and, optionally, jspawnhelper.
std::map<std::string, std::string> runtimeTree(bool spawnHelper) {
  std::map<std::string, std::string> tree{{"bin/java", "java program"},
                                          {"bin/keytool", "keytool program"},
                                          {"bin/sub/inner", "not a program"},
                                          {"lib/jli/libjli.dylib", "launch library"},
                                          {"release", "JAVA_VERSION=\"v2\""}};
  if (spawnHelper) tree["lib/jspawnhelper"] = "spawn helper";
  return tree;
}

// The members are public because the lambdas in the case table reach them through an
// InstallJavaTaskTest reference. Each TEST_F body belongs to a derived class, which could not use
// protected members through a reference to the base.
class InstallJavaTaskTest : public ::testing::Test {
 public:
  void SetUp() override {
    writeTree(env.dir / (kRuntimes + "/v1"), {{"lib/jli/libjli.dylib", "old library"}});
    env.settings.javaVersion = "v2";
  }

  std::string archiveBase() const { return env.dir / "_tmpJava"; }
  std::string target() const { return env.dir / (kRuntimes + "/v2"); }

  // Packs tree as ZIP, then LZMA, where the download task leaves it.
  void publishRuntime(const std::map<std::string, std::string>& tree) {
    zipTree(env.dir / "runtime.zip", tree);
    lzmaPublish(env.dir / "runtime.zip", archiveBase() + ".lzma");
    // zip updates an archive that already exists instead of starting a new one. If this file
    // stayed, a tree packed later in the same test would keep entries of the earlier one, such as
    // lib/jspawnhelper in the round that must not have it.
    fs::remove(env.dir / "runtime.zip");
  }

  std::shared_ptr<InstallJavaTask> task(std::shared_ptr<Task> success,
                                        std::shared_ptr<Task> failure) {
    File runtimeDir(env.platform->getJavaDir(false, true, "."), "v2");
    return env.make<InstallJavaTask>(archiveBase(), runtimeDir, success, failure);
  }

  void expectNoLeftovers() {
    EXPECT_FALSE(fs::exists(archiveBase() + ".lzma"));
    EXPECT_FALSE(fs::exists(archiveBase() + ".zip"));
    EXPECT_FALSE(fs::exists(target() + "_tmp"));
  }

  InstallEnvironment env;
};

TEST_F(InstallJavaTaskTest, InstallsRuntimeRemovesOthersAndMakesBinProgramsExecutable) {
  for (bool spawnHelper : {true, false}) {
    SCOPED_TRACE(spawnHelper ? "with jspawnhelper" : "without jspawnhelper");
    // The first round leaves v2 in place and removes v1, so both are put back to the starting
    // state.
    fs::remove_all(target());
    writeTree(env.dir / (kRuntimes + "/v1"), {{"lib/jli/libjli.dylib", "old library"}});
    publishRuntime(runtimeTree(spawnHelper));

    auto install = task(env.recorder("success"), env.recorder("failure"));
    EXPECT_EQ(env.runAlone(install), (std::vector<std::string>{"success", "next"}));

    EXPECT_EQ(readTree(target()), runtimeTree(spawnHelper));
    EXPECT_FALSE(fs::exists(env.dir / (kRuntimes + "/v1")));
    EXPECT_EQ(modeOf(target() + "/bin/java"), 0755);
    EXPECT_EQ(modeOf(target() + "/bin/keytool"), 0755);
    // Only programs directly in bin get execute bits; the file in its sub-directory and the launch
    // library must have none.
    EXPECT_EQ(modeOf(target() + "/bin/sub/inner") & 0111, 0);
    EXPECT_EQ(modeOf(target() + "/lib/jli/libjli.dylib") & 0111, 0);
    if (spawnHelper) {
      EXPECT_EQ(modeOf(target() + "/lib/jspawnhelper"), 0755);
    }
    expectNoLeftovers();
    // runAlone clears the journal first, so entry 0 is the successor of this run, and its origin
    // must be the task that queued it.
    EXPECT_EQ(env.journal[0].origin, install);
  }
  EXPECT_NE(env.logText().find("Installing java\n"), std::string::npos) << env.logText();
  EXPECT_NE(env.logText().find("Java bin dir: ./runtime/jre-x64/v2/bin\n"), std::string::npos);
}

// The update planning changes no settings: the settings still name the
// installed runtime, and the version being installed comes with the task.
// That one is kept when the others are removed.
TEST_F(InstallJavaTaskTest, TheVersionItIsGivenIsKeptWhenTheOthersGo) {
  env.settings.javaVersion = "v1";
  publishRuntime(runtimeTree(false));
  auto install = task(env.recorder("success"), env.recorder("failure"));
  install->setRuntimeVersion("v2");
  EXPECT_EQ(env.runAlone(install), (std::vector<std::string>{"success", "next"}));
  EXPECT_EQ(readTree(target()), runtimeTree(false));
  EXPECT_FALSE(fs::exists(env.dir / (kRuntimes + "/v1")));
}

TEST_F(InstallJavaTaskTest, ReportsTheSetupInTheWindowAndQueuesNothingWithoutASuccessTask) {
  publishRuntime(runtimeTree(true));
  std::size_t entries = 0;
  EXPECT_EQ(env.runAlone(task(nullptr, nullptr), &entries), std::vector<std::string>{"next"});
  // Taken before the second installation below, whose window calls would otherwise be mixed in.
  auto setup = env.window.names();
  // The install task and "next" make two entries; a third would mean that a successor was queued.
  EXPECT_EQ(entries, 2u);
  EXPECT_TRUE(fs::exists(target() + "/bin/java"));
  // A success is never reported as a failure, even without a success task.
  publishRuntime(runtimeTree(false));
  EXPECT_EQ(env.runAlone(task(nullptr, env.recorder("failure"))), std::vector<std::string>{"next"});
  EXPECT_EQ(readTree(target()), runtimeTree(false));
  EXPECT_EQ(setup,
            (std::vector<std::string>{"setProgress(100)", "setStatusText(Setting up runtime)",
                                      "setDetailText()", "setIndeterminate(1)"}));
}

// Each way the package can fail to give a runtime: the previous runtime
// stays runnable, nothing of the new one is left, the failure successor runs.
TEST_F(InstallJavaTaskTest, FailedUnpackKeepsTheInstalledRuntime) {
  struct Case {
    const char* name;
    std::function<void(InstallJavaTaskTest&)> prepare;
    InstallResult::Phase phase;  // where the result says it stopped
  };
  const Case cases[] = {
      {"no download", [](InstallJavaTaskTest&) {}, InstallResult::Phase::Unpack},
      {"not LZMA",
       [](InstallJavaTaskTest& t) { writeFile(t.archiveBase() + ".lzma", "garbage bytes"); },
       InstallResult::Phase::Unpack},
      {"LZMA cut short",
       [](InstallJavaTaskTest& t) {
         t.publishRuntime(runtimeTree(true));
         truncateFile(t.archiveBase() + ".lzma", 120);
       },
       InstallResult::Phase::Unpack},
      {"LZMA of no ZIP",
       [](InstallJavaTaskTest& t) {
         writeFile(t.env.dir / "plain.txt", sampleData(5000));
         lzmaPublish(t.env.dir / "plain.txt", t.archiveBase() + ".lzma");
       },
       InstallResult::Phase::Unpack},
      {"runtime without launch library",
       [](InstallJavaTaskTest& t) {
         t.publishRuntime({{"bin/java", "java program"}});
       },
       InstallResult::Phase::Verify},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare(*this);
    auto install = task(env.recorder("success"), env.recorder("failure"));
    EXPECT_EQ(env.runAlone(install), (std::vector<std::string>{"failure", "next"}));
    EXPECT_EQ(install->result().phase, c.phase) << install->result().describe();

    EXPECT_EQ(readFile(env.dir / (kRuntimes + "/v1/lib/jli/libjli.dylib")), "old library");
    EXPECT_FALSE(fs::exists(target()));
    expectNoLeftovers();
    EXPECT_EQ(env.journal[0].origin, install);
  }
  EXPECT_NE(env.logText().find("Runtime not installed, keeping the installed runtimes: "
                               "./runtime/jre-x64/v2"),
            std::string::npos);
}

// Archives that unpack only in part, or not as they claim: the unpack's own
// result (or the check of the archive's entries) stops the installation,
// and the result names where.
TEST_F(InstallJavaTaskTest, ArchiveFaultsStopTheInstallWithTheirCause) {
  const std::string library = "launch library " + std::string(200, 'L');
  const std::string longName =
      "lib/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c');
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;
    bool damage;        // one byte of the library's stored data changed
    const char* cause;  // where the result says the installation stopped
  };
  const Case cases[] = {
      {"stored data changed",
       {{"lib/", ""}, {"lib/jli/", ""}, {"lib/jli/libjli.dylib", library}},
       true,
       "unpack: Verify: CRC-32 mismatch"},
      {"entry repeated",
       {{"lib/", ""},
        {"lib/jli/", ""},
        {"lib/jli/libjli.dylib", library},
        {"lib/jli/libjli.dylib", "x"}},
       false,
       "unpack: entry repeated: lib/jli/libjli.dylib"},
      {"entry too long to be placed",
       {{"lib/", ""}, {"lib/jli/", ""}, {"lib/jli/libjli.dylib", library}, {longName, "data"}},
       false,
       "unpack: entry not unpacked: lib/aaaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zip = env.dir / "runtime.zip";
    handBuiltZip(zip, c.entries);
    if (c.damage) {
      std::string bytes = readFile(zip);
      std::size_t at = bytes.find(library);
      ASSERT_NE(at, std::string::npos);
      bytes[at + 20] ^= 1;
      writeFile(zip, bytes);
    }
    lzmaPublish(zip, archiveBase() + ".lzma");
    fs::remove(zip);
    auto install = task(env.recorder("success"), env.recorder("failure"));
    EXPECT_EQ(env.runAlone(install), (std::vector<std::string>{"failure", "next"}));
    EXPECT_EQ(readFile(env.dir / (kRuntimes + "/v1/lib/jli/libjli.dylib")), "old library");
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_FALSE(fs::exists(env.dir / (kRuntimes + "/.fernwatch-staging")));
    expectNoLeftovers();
    EXPECT_EQ(install->result().describe().rfind(c.cause, 0), 0u) << install->result().describe();
  }
}

TEST_F(InstallJavaTaskTest, CloseRequestDuringSetupRemovesTheNewRuntimeAndRunsFailure) {
  publishRuntime(runtimeTree(true));
  env.window.onCall = [this](const RecordingWindow::Call& call) {
    if (call.name == "setIndeterminate") env.window.close();
  };
  auto install = task(env.recorder("success"), env.recorder("failure"));
  EXPECT_EQ(env.runAlone(install), (std::vector<std::string>{"failure", "next"}));
  EXPECT_EQ(install->result().phase, InstallResult::Phase::Swap);
  EXPECT_EQ(install->result().cause, "closed by the user");
  EXPECT_EQ(install->result().step, InstallResult::Step::Check);

  EXPECT_FALSE(fs::exists(target()));
  EXPECT_TRUE(fs::exists(env.dir / (kRuntimes + "/v1/lib/jli/libjli.dylib")));
  expectNoLeftovers();
  // The handler is gone once the task has ended: a late close is harmless.
  env.window.onCall = nullptr;
  env.window.close();
}

// A directory of the version being installed may exist already (another
// runtime was found first at start-up): a good package replaces it, a bad
// one leaves it alone.
TEST_F(InstallJavaTaskTest, DirectoryOfTheSameVersionIsReplacedOnlyByARuntime) {
  // bin/stale is absent from the new runtime, so the tree comparison after the good package also
  // shows that the directory was replaced, not merged.
  const std::map<std::string, std::string> present{{"lib/jli/libjli.dylib", "present library"},
                                                   {"bin/stale", "stale program"}};
  writeTree(target(), present);
  writeFile(archiveBase() + ".lzma", "garbage bytes");
  EXPECT_EQ(env.runAlone(task(env.recorder("success"), env.recorder("failure"))),
            (std::vector<std::string>{"failure", "next"}));
  EXPECT_EQ(readTree(target()), present);
  EXPECT_TRUE(fs::exists(env.dir / (kRuntimes + "/v1")));

  publishRuntime(runtimeTree(false));
  EXPECT_EQ(env.runAlone(task(env.recorder("success"), env.recorder("failure"))),
            (std::vector<std::string>{"success", "next"}));
  EXPECT_EQ(readTree(target()), runtimeTree(false));
  EXPECT_FALSE(fs::exists(env.dir / (kRuntimes + "/v1")));
  expectNoLeftovers();
}

TEST_F(InstallJavaTaskTest, LeftoverTemporaryDirectoryDoesNotLeakIntoTheRuntime) {
  // This is the directory name that expectNoLeftovers checks. bin/stale would turn up in the tree
  // comparison if the old directory were reused as it is.
  writeTree(target() + "_tmp", {{"bin/stale", "from an interrupted installation"}});
  publishRuntime(runtimeTree(false));
  env.runAlone(task(nullptr, nullptr));

  EXPECT_EQ(readTree(target()), runtimeTree(false));
  expectNoLeftovers();
}

}  // namespace
}  // namespace fwtest
