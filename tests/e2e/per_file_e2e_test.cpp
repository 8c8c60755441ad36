// Native updates that fetch only what changed, through the real launcher and
// updater: r1 installed whole, then r2, whose package differs from r1's in
// the launcher program only, published with its index. From a real nginx
// that serves Range the update fetches the changed entry alone; from a
// server that ignores Range, with a damaged installation, a tampered entry
// or a missing or wrong index it falls back to the whole package (or, when
// that is tampered too, keeps r1). In every case the installed files are
// then exactly one release's package, as unzip unpacks it, and the game
// starts; a kill at each step of the per-file update is finished or undone
// by the next start.
#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "E2eFixture.h"
#include "files/PackageIndex.h"
#include "files/SHA256.h"
#include "install/Staging.h"
#include "support/Nginx.h"

namespace e2e {
namespace {

std::string sha256Of(const std::string& bytes) {
  class SHA256 sha;
  sha.update(bytes);
  return sha.final();
}

package_index::Index readIndex(const std::string& path) {
  package_index::Index index;
  EXPECT_EQ(package_index::read(fwtest::readFile(path), index), "") << path;
  return index;
}

// Flips one byte of the file at offset, keeping its size.
void flipByte(const std::string& path, std::uint64_t offset) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  char byte = 0;
  file.get(byte);
  file.seekp(static_cast<std::streamoff>(offset));
  file.put(static_cast<char>(byte ^ 0x5a));
  ASSERT_TRUE(file.good()) << path;
}

class PerFileE2eTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    // The release folder is served by nginx at /release, as by the loopback
    // server (which ignores Range).
    nginx = std::make_unique<fwtest::Nginx>(root, serverConfig());
    if (!nginx->running()) GTEST_SKIP() << "no nginx for this test: " << nginx->problem();
  }
  virtual std::string serverConfig() const { return ""; }
  void TearDown() override {
    if (nginx) nginx->stop();
  }

  // r1 from nginx (or the loopback server) and installed whole; then r2,
  // whose only change is the launcher program.
  void publishBoth(bool fromNginx) {
    ReleaseRecipe r1;
    baseUrl = r1.baseUrl = fromNginx ? nginx->url("/release") : server.url("/release");
    publishOrFail(r1);
    auto first = start(url(fromNginx));
    ASSERT_FALSE(first.timedOut) << first.output;
    ASSERT_TRUE(has(first.output, sampleLine("r1"))) << first.output;
    ASSERT_NO_FATAL_FAILURE(expectInstalled("r1"));

    ASSERT_NO_FATAL_FAILURE(publishRebuilt("r2", rebuiltPadding));
    nginx->clearRequests();
    server.clearRequests();
  }
  // Publishes release: the launcher program with padding bytes added, from
  // the same base address as before.
  void publishRebuilt(const std::string& release, std::size_t padding) {
    const std::string launcher = root + "/launcher-" + release;
    // Bytes no patch can foresee: the patch is about as long as they are.
    std::string added(padding, '\0');
    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(release)));
    for (char& c : added) c = static_cast<char>(random());
    fwtest::writeFile(launcher, fwtest::readFile(fwtest::binDir() + "/launcher") + added);
    ::chmod(launcher.c_str(), 0755);
    ReleaseRecipe recipe;
    recipe.baseUrl = baseUrl;
    recipe.name = release;
    recipe.launcher = launcher;
    publishOrFail(recipe);
  }
  std::string url(bool fromNginx) const {
    return fromNginx ? nginx->url("/release/launcher.json") : manifestUrl();
  }
  std::string indexFile(const std::string& release) const {
    return releaseDir() + "/fernwatch-osx-" + release + ".index";
  }

  // Every file of release's package is installed in the bundle with the
  // bytes unzip gives it, executable where the package makes it so; with
  // like, with the same mode as in the bundle like.
  void expectInstalled(const std::string& release, const std::string& like = "") {
    const std::string unpacked = root + "/unzipped-" + release;
    fs::remove_all(unpacked);
    auto unzipped =
        fwtest::run("/usr/bin/unzip",
                    {"unzip", "-q", releaseDir() + "/" + packageFile(release), "-d", unpacked});
    ASSERT_EQ(unzipped.exitCode, 0) << unzipped.err;
    int files = 0;
    for (auto it = fs::recursive_directory_iterator(unpacked);
         it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file()) continue;
      const std::string relative = fs::relative(it->path(), unpacked).string();
      SCOPED_TRACE(release + ": " + relative);
      const std::string installed = bundle + "/" + relative;
      struct stat want {
      }, got{};
      ASSERT_EQ(::lstat(it->path().c_str(), &want), 0);
      ASSERT_EQ(::lstat(installed.c_str(), &got), 0);
      EXPECT_EQ(got.st_mode & 0111, want.st_mode & 0111);
      if (!like.empty()) {
        struct stat fresh {};
        ASSERT_EQ(::lstat((like + "/" + relative).c_str(), &fresh), 0);
        EXPECT_EQ(got.st_mode & 07777, fresh.st_mode & 07777);
      }
      EXPECT_EQ(sha256Of(fwtest::readFile(installed)), sha256Of(fwtest::readFile(it->path())));
      ++files;
    }
    EXPECT_GT(files, 10);
  }

  // The bytes nginx sent of r2's package, each answer required to be 206.
  std::uint64_t rangeBytesServed() {
    std::uint64_t served = 0;
    for (const auto& r : nginx->requests("/release/" + packageFile("r2"))) {
      EXPECT_EQ(r.status, 206);
      served += r.bodyBytes;
    }
    return served;
  }
  // The files of to's index that from's has not.
  int changedFiles(const std::string& from, const std::string& to) {
    const package_index::Index before = readIndex(indexFile(from));
    int files = 0;
    for (const package_index::Entry& entry : readIndex(indexFile(to)).entries) {
      const package_index::Entry* was = before.file(entry.path);
      if (!entry.isDirectory && !(was && was->sha256 == entry.sha256)) ++files;
    }
    return files;
  }
  std::string updaterLog() { return fwtest::readFile(data + "/nativeupdaterlog.txt"); }

  std::unique_ptr<fwtest::Nginx> nginx;
  std::string baseUrl;
  // The bytes r2's launcher program gains over the build's.
  std::size_t rebuiltPadding = 4096;
};

TEST_F(PerFileE2eTest, ALauncherRebuiltIsFetchedAloneAndInstalledAsTheWholePackageWould) {
  ASSERT_NO_FATAL_FAILURE(publishBoth(true));
  auto second = start(url(true));
  ASSERT_FALSE(second.timedOut) << second.output;
  EXPECT_TRUE(has(second.output, sampleLine("r1"))) << second.output;
  EXPECT_TRUE(has(updaterLog(), "Per-file update: ")) << updaterLog();

  // Exactly what differs from r1 came: the launcher program by its patch,
  // the release's stamp by its range.
  const package_index::Index index = readIndex(indexFile("r2"));
  ASSERT_EQ(index.patches.size(), 1u);
  EXPECT_EQ(index.patches[0].toPath, "Contents/MacOS/launcher");
  const auto patches = nginx->requests("/release/" + index.patches[0].name);
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].bodyBytes, index.patches[0].size);
  const package_index::Entry* stamp = index.file("Contents/Resources/releaseSequence.txt");
  ASSERT_NE(stamp, nullptr);
  EXPECT_EQ(rangeBytesServed(), stamp->length);
  EXPECT_EQ(changedFiles("r1", "r2"), 2);
  // As a fresh install of r2 makes it, modes included.
  const std::string updated = bundle, updatedHome = home, updatedData = data;
  ASSERT_NO_FATAL_FAILURE(makeInstallation(root + "/fresh"));
  auto fresh = start(url(true));
  EXPECT_TRUE(has(fresh.output, sampleLine("r1"))) << fresh.output;
  const std::string freshBundle = bundle;
  bundle = updated, home = updatedHome, data = updatedData;
  ASSERT_NO_FATAL_FAILURE(expectInstalled("r2", freshBundle));
  // The index kept describes what is installed now.
  EXPECT_EQ(sha256Of(fwtest::readFile(data + "/installedPackage.index")),
            sha256Of(fwtest::readFile(indexFile("r2"))));
  EXPECT_FALSE(fs::exists(data + "/installedPackage.index.new"));

  // Nothing to update at the next start: no download of the package.
  nginx->clearRequests();
  auto third = start(url(true));
  EXPECT_TRUE(has(third.output, sampleLine("r1"))) << third.output;
  EXPECT_EQ(nginx->requestCount("/release/" + packageFile("r2")), 0);
}

class PerFileFallbackTest;

// What spoils the per-file way, and what the update then does.
struct Fallback {
  std::string name;
  bool fromNginx = true;
  // Done to the installation or the served release before the update.
  std::function<void(PerFileFallbackTest&)> spoil;
  // In the updater's log ("" for any reason).
  std::string reason;
  // The release installed afterwards.
  std::string installed = "r2";
};

class PerFileFallbackTest : public PerFileE2eTest, public ::testing::WithParamInterface<Fallback> {
 public:
  // The runtime's first regular file over 1 KB in the installation.
  std::string installedRuntimeFile() {
    for (auto& e : fs::recursive_directory_iterator(bundle + "/Contents/runtime")) {
      if (e.is_regular_file() && !e.is_symlink() && e.file_size() > 1024) return e.path().string();
    }
    return "";
  }
  using PerFileE2eTest::indexFile;
  using PerFileE2eTest::releaseDir;
};

std::vector<Fallback> fallbacks() {
  std::vector<Fallback> cases;
  cases.push_back({"ServerIgnoresRange", false, nullptr, "the server does not answer ranges"});
  // The kept record is trusted while the size holds, so the damage is found
  // in the staged tree and the whole package comes.
  cases.push_back({"InstalledFileDamagedSameSize", true,
                   [](PerFileFallbackTest& t) { flipByte(t.installedRuntimeFile(), 100); },
                   "the staged "});
  // A file whose size differs from its record is read, and found damaged.
  cases.push_back({"InstalledFileDamagedOtherSize", true,
                   [](PerFileFallbackTest& t) {
                     const std::string file = t.installedRuntimeFile();
                     fs::resize_file(file, fs::file_size(file) / 2);
                   },
                   "the installed file "});
  cases.push_back({"IndexMissing", true,
                   [](PerFileFallbackTest& t) { fs::remove(t.indexFile("r2")); },
                   "the package index did not come (HTTP 404)"});
  cases.push_back({"IndexChanged", true,
                   [](PerFileFallbackTest& t) { flipByte(t.indexFile("r2"), 40); },
                   "the package index does not have the manifest's size and SHA-256"});
  // An entry the update fetches tampered with on the server: refused by its
  // digest, then the whole package fails its own; r1 stays, complete, and
  // starts.
  cases.push_back(
      {"EntryTampered", true,
       [](PerFileFallbackTest& t) {
         const package_index::Index index = readIndex(t.indexFile("r2"));
         const package_index::Entry* stamp = index.file("Contents/Resources/releaseSequence.txt");
         ASSERT_NE(stamp, nullptr);
         flipByte(t.releaseDir() + "/" + packageFile("r2"), stamp->offset + stamp->length - 1);
       },
       "", "r1"});
  return cases;
}

TEST_P(PerFileFallbackTest, FallsBackAndInstallsExactlyOneRelease) {
  const Fallback& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(publishBoth(c.fromNginx));
  if (c.spoil) ASSERT_NO_FATAL_FAILURE(c.spoil(*this));
  auto result = start(url(c.fromNginx));
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
  const std::string log = updaterLog();
  EXPECT_TRUE(has(log, "Per-file update not used: " + c.reason)) << log;
  EXPECT_FALSE(has(log, "Per-file update: ")) << log;
  ASSERT_NO_FATAL_FAILURE(expectInstalled(c.installed));
}

INSTANTIATE_TEST_SUITE_P(Cases, PerFileFallbackTest, ::testing::ValuesIn(fallbacks()),
                         [](const auto& info) { return info.param.name; });

// A patch tampered with on the server is not used: its file comes from the
// package's entry, and the update is still per file and exact.
TEST_F(PerFileE2eTest, ATamperedPatchIsNotUsedAndItsFileComesFromThePackage) {
  ASSERT_NO_FATAL_FAILURE(publishBoth(true));
  const package_index::Index index = readIndex(indexFile("r2"));
  ASSERT_EQ(index.patches.size(), 1u);
  flipByte(releaseDir() + "/" + index.patches[0].name, index.patches[0].size / 2);
  auto result = start(url(true));
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
  const std::string log = updaterLog();
  EXPECT_TRUE(has(log, "Patch not used: " + index.patches[0].name)) << log;
  EXPECT_TRUE(has(log, "Per-file update: ")) << log;
  const package_index::Entry* launcher = index.file("Contents/MacOS/launcher");
  const package_index::Entry* stamp = index.file("Contents/Resources/releaseSequence.txt");
  ASSERT_TRUE(launcher && stamp);
  EXPECT_EQ(rangeBytesServed(), launcher->length + stamp->length);
  ASSERT_NO_FATAL_FAILURE(expectInstalled("r2"));
}

// The player's Ctrl-C while the changed entries arrive: the stage stops at
// once, nothing of it is left, the installed game starts, and the next start
// updates per file.
class PerFileCancelTest : public PerFileE2eTest {
 protected:
  // Ranges and patches slowed while the file "slow" is in the served
  // folder.
  std::string serverConfig() const override {
    return "set $slow \"\"; if (-f $document_root/slow) { set $slow s; } "
           "if ($http_range) { set $slow \"${slow}r\"; } "
           "if ($uri ~ \"\\.zst$\") { set $slow \"${slow}r\"; } "
           "if ($slow ~ \"^sr\") { set $limit_rate 100k; }";
  }
};

TEST_F(PerFileCancelTest, CtrlCStopsTheStageAndTheInstalledGameStarts) {
  // A launcher program whose patch takes seconds at that rate.
  rebuiltPadding = 2 * 1024 * 1024;
  ASSERT_NO_FATAL_FAILURE(publishBoth(true));
  fwtest::writeFile(root + "/slow", "");
  const std::string staged = Staging(bundle + "/package").stagedPath();
  bool sent = false;
  auto cancelled = start(url(true), [&] {
    if (sent || !fs::exists(staged)) return;
    for (auto& [pid, cmdline] : processesMentioning("nativeUpdater"))
      if (has(cmdline, root)) sent = kill(pid, SIGINT) == 0 || sent;
  });
  ASSERT_FALSE(cancelled.timedOut) << cancelled.output;
  ASSERT_TRUE(sent);
  EXPECT_TRUE(has(cancelled.output, sampleLine("r1"))) << cancelled.output;
  const std::string log = updaterLog();
  EXPECT_TRUE(has(log, "Per-file update stopped by the player")) << log;
  EXPECT_FALSE(has(log, "Per-file update: ")) << log;
  EXPECT_FALSE(fs::exists(staged));
  ASSERT_NO_FATAL_FAILURE(expectInstalled("r1"));

  fs::remove(root + "/slow");
  auto next = start(url(true));
  ASSERT_FALSE(next.timedOut) << next.output;
  EXPECT_TRUE(has(updaterLog(), "Per-file update: ")) << updaterLog();
  ASSERT_NO_FATAL_FAILURE(expectInstalled("r2"));
}

// The updater killed at each step of a per-file update; the next start ends
// with r2 installed exactly, the game running, and the kept index r2's.
class PerFileKillTest : public PerFileE2eTest, public ::testing::WithParamInterface<std::string> {
 protected:
  // Range answers slowed so that a kill falls while they arrive.
  std::string serverConfig() const override {
    // Only while the file "slow" is in the served folder.
    return GetParam() == "@ranges" ? "set $slow \"\"; if (-f $document_root/slow) { set $slow s; } "
                                     "if ($http_range) { set $slow \"${slow}r\"; } "
                                     "if ($slow = sr) { set $limit_rate 100k; }"
                                   : "";
  }
};

TEST_P(PerFileKillTest, TheNextStartEndsWithTheNewRelease) {
  const std::string step = GetParam();
  ASSERT_NO_FATAL_FAILURE(publishBoth(true));
  std::function<void()> whileRunning;
  if (step == "@ranges") {
    fwtest::writeFile(root + "/slow", "");
    const std::string staged = Staging(bundle + "/package").stagedPath();
    whileRunning = [this, staged] {
      if (!fs::exists(staged)) return;
      for (auto& [pid, cmdline] : processesMentioning("nativeUpdater"))
        if (has(cmdline, root)) kill(pid, SIGKILL);
    };
  } else {
    extraEnv["FERNWATCH_KILL_AT"] = step;
  }
  auto killed = start(url(true), whileRunning);
  ASSERT_FALSE(killed.timedOut) << killed.output;
  ASSERT_FALSE(has(killed.output, sampleLine("r1"))) << killed.output;
  EXPECT_TRUE(fs::exists(bundle + "/Contents/MacOS/launcher"));

  extraEnv.clear();
  fs::remove(root + "/slow");
  auto result = start(url(true));
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_TRUE(has(result.output, sampleLine("r1"))) << killed.output << "\n---\n"
                                                    << result.output << "\n---\n"
                                                    << updaterLog();
  ASSERT_NO_FATAL_FAILURE(expectInstalled("r2"));
  // The kept index is r2's, or gone when the start that finished the swap
  // could not know it (every file is then read at the next update).
  const std::string kept = data + "/installedPackage.index";
  if (fs::exists(kept))
    EXPECT_EQ(sha256Of(fwtest::readFile(kept)), sha256Of(fwtest::readFile(indexFile("r2"))));
  // Either way the next update is per file again.
  ASSERT_NO_FATAL_FAILURE(publishRebuilt("r3", 8192));
  nginx->clearRequests();
  auto third = start(url(true));
  EXPECT_TRUE(has(third.output, sampleLine("r1"))) << third.output;
  EXPECT_TRUE(has(updaterLog(), "Per-file update: ")) << updaterLog();
  ASSERT_NO_FATAL_FAILURE(expectInstalled("r3"));
}

INSTANTIATE_TEST_SUITE_P(Steps, PerFileKillTest,
                         ::testing::Values("@ranges", "package-staged-per-file",
                                           "package-downloaded", "package-unpacked",
                                           "package-swap-begun", "package-swap-rename#1",
                                           "package-swap-cleaned"),
                         [](const auto& info) {
                           std::string name;
                           for (char ch : info.param)
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

}  // namespace
}  // namespace e2e
