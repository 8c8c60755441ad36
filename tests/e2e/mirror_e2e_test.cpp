// Mirrors, through the real launcher and updater: the release is published
// with the loopback server as its own address and a real nginx as its
// mirror (serving the same folder under the same paths). r1 is installed
// from the primary; r2, a new runtime, is then published, and the primary
// fails in one way or another: it refuses connections (the manifest then
// comes from the second manifest address), answers 503, serves a corrupt
// package, or stalls in the middle of it. Each time the update completes
// from the mirror, the log names the mirror as the address that served the
// package, and the game starts on the new runtime.
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "E2eFixture.h"
#include "support/Nginx.h"

namespace e2e {
namespace {

class MirrorE2eTest;

struct Failure {
  std::string name;
  // Makes the primary fail for r2's files (and, when down, tells the test).
  std::function<void(MirrorE2eTest&, const std::string& releaseDir)> spoil;
  bool primaryDown = false;
};

class MirrorE2eTest : public EndToEndTest, public ::testing::WithParamInterface<Failure> {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    nginx = std::make_unique<fwtest::Nginx>(root, "");
    if (!nginx->running()) GTEST_SKIP() << "no nginx for this test: " << nginx->problem();
  }
  void TearDown() override {
    if (nginx) nginx->stop();
  }
  std::string updaterLog() { return fwtest::readFile(data + "/nativeupdaterlog.txt"); }
  std::unique_ptr<fwtest::Nginx> nginx;

 public:
  // The release's own server.
  fwtest::LoopbackServer& primary() { return server; }
};

std::vector<Failure> failures() {
  std::vector<Failure> rows;
  rows.push_back({"PrimaryRefusesConnections", nullptr, true});
  rows.push_back({"PrimaryAnswers503", [](MirrorE2eTest& t, const std::string&) {
                    t.primary().serve("/release/" + packageFile("r2"),
                                      fwtest::Reply::withStatus(503));
                  }});
  rows.push_back({"PrimaryServesACorruptPackage", [](MirrorE2eTest& t, const std::string& dir) {
                    // The same size, other bytes: only the digest tells.
                    const std::string corrupt = dir + "/../corrupt.zip";
                    std::string bytes = fwtest::readFile(dir + "/" + packageFile("r2"));
                    for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 64; ++i)
                      bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
                    fwtest::writeFile(corrupt, bytes);
                    t.primary().serve("/release/" + packageFile("r2"),
                                      fwtest::Reply::fromFile(corrupt));
                  }});
  rows.push_back({"PrimaryStallsMidPackage", [](MirrorE2eTest& t, const std::string& dir) {
                    const std::string file = dir + "/" + packageFile("r2");
                    t.primary().serve(
                        "/release/" + packageFile("r2"), [file](const fwtest::SeenRequest&, int) {
                          fwtest::Reply reply = fwtest::Reply::fromFile(file);
                          reply.stallAfterBytes = std::filesystem::file_size(file) / 2;
                          reply.stallMs = 120000;
                          return reply;
                        });
                  }});
  return rows;
}

TEST_P(MirrorE2eTest, TheUpdateCompletesFromTheMirror) {
  const Failure& failure = GetParam();
  const std::string mirror = nginx->url("");
  ReleaseRecipe r1;
  r1.extraArgs = {"--mirror", mirror};
  install(r1);

  const std::string other = root + "/runtimes/17-e2e-next";
  fs::create_directories(root + "/runtimes");
  fs::create_directory_symlink(runtime(), other);
  ReleaseRecipe r2;
  r2.name = "r2";
  r2.runtimeDir = other;
  r2.extraArgs = {"--mirror", mirror};
  std::string manifests = manifestUrl();
  if (failure.primaryDown) {
    // Published for a server that is not there; the launcher is given the
    // mirror's manifest as its second address.
    const std::string down = "http://127.0.0.1:" + std::to_string(fwtest::Nginx::freePort());
    r2.baseUrl = down + "/release";
    manifests = down + "/release/launcher.json " + nginx->url("/release/launcher.json");
  }
  publishOrFail(r2);
  if (failure.spoil) {
    // No index on either server: the package comes whole, through the
    // failover of its own download.
    fs::rename(releaseDir() + "/fernwatch-osx-r2.index", root + "/hidden.index");
    failure.spoil(*this, releaseDir());
  }

  auto result = start(manifests);
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output << "\n" << updaterLog();
  EXPECT_EQ(installedRuntimes(), std::vector<std::string>{"17-e2e-next"}) << updaterLog();
  const std::string log = updaterLog();
  EXPECT_TRUE(has(log, "Downloaded from " + nginx->url("/release/" + packageFile("r2")))) << log;
  EXPECT_EQ(nginx->requests("/release/" + packageFile("r2")).empty(), false);
  if (failure.primaryDown) {
    // The launcher that handed over tried both manifest addresses.
    const std::string launcherLog = fwtest::readFile(data + "/nativelog.previous.txt");
    EXPECT_TRUE(has(launcherLog, "Failed to download config file: connection refused"))
        << launcherLog;
    EXPECT_TRUE(has(launcherLog, "Trying the next manifest address")) << launcherLog;
    // The index came from the mirror: the package too, per file or whole
    // (as the changed bytes make it; a sanitizer's large programs make it
    // whole).
    EXPECT_TRUE(has(log, "Per-file update: ") ||
                has(log, "Trying the mirror " + nginx->url("/release/" + packageFile("r2"))))
        << log;
  } else {
    // The whole package: the primary failed, the mirror served it.
    EXPECT_TRUE(has(log, "Trying the mirror " + nginx->url("/release/" + packageFile("r2"))))
        << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, MirrorE2eTest, ::testing::ValuesIn(failures()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
