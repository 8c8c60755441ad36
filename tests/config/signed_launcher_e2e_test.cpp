// The real launcher and updater with a trusted key compiled in: a signed
// release installs and starts; a refused manifest (unsigned, altered, older,
// expired) leaves the installed game starting as it is, downloads nothing,
// and the log names the cause once.
#include <json/json.h>

#include <fstream>
#include <sstream>

#include "e2e/E2eFixture.h"
#include "support/LogLines.h"

namespace e2e {
namespace {

const std::string kSignedBuild = FERNWATCH_SIGNED_TEST_BUILD;
const std::string kTestKey = std::string(FERNWATCH_TEST_KEY_DIR) + "/fernwatch.key";

class SignedLauncher : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    if (HasFatalFailure()) return;
    auto made = fwtest::run("/bin/bash", {"bash", fwtest::sourceDir() + "/scripts/make-bundle",
                                          bundle, "--build", kSignedBuild});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

 public:
  std::string manifestPath() const { return releaseDir() + "/launcher.json"; }
  std::string dataFile(const std::string& name) const { return data + "/" + name; }

  // Builds release name (jar of jarRelease) with the signed-mode programs,
  // unsigned (the tests sign, or not, what they change afterwards) or,
  // given a key, signed with it.
  void build(const std::string& name, const std::string& jarRelease,
             const std::vector<std::string>& extra = {}, const std::string& key = "") {
    std::vector<std::string> args{"fernwatch-publish",
                                  "build",
                                  releaseDir(),
                                  "--jar",
                                  sampleJar(jarRelease),
                                  "--runtime",
                                  runtime(),
                                  "--launcher",
                                  kSignedBuild + "/bin/launcher",
                                  "--updater",
                                  kSignedBuild + "/bin/nativeUpdater",
                                  "--base-url",
                                  server.url("/release"),
                                  "--release",
                                  name,
                                  "--zip-level",
                                  "0"};
    if (key.empty()) {
      args.push_back("--unsigned");
    } else {
      args.insert(args.end(), {"--sign", key});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    auto result = fwtest::run(publishTool(), args);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  }
  // Sets the root members of the manifest ("expires" only when given).
  void setOrder(uint64_t sequence, const std::string& expires = "") {
    Json::Value root;
    std::ifstream in(manifestPath());
    ASSERT_TRUE(Json::Reader().parse(in, root));
    root["sequence"] = Json::UInt64(sequence);
    if (!expires.empty()) root["expires"] = expires;
    fwtest::writeFile(manifestPath(), Json::StyledWriter().write(root));
  }
  void sign() {
    auto result = fwtest::run(publishTool(), {"fernwatch-publish", "sign", manifestPath(), "--key",
                                              kTestKey, "--trusted-comment", "e2e"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }
  // The lines of the native log that contain part.
  std::vector<std::string> logLinesWith(const std::string& part) const {
    std::vector<std::string> found;
    for (const std::string& line : fwtest::logLinesOf(data + "/nativelog.txt"))
      if (has(line, part)) found.push_back(line);
    return found;
  }
};

TEST_F(SignedLauncher, SignedReleaseInstallsAndStarts) {
  build("r1", "r1");
  setOrder(3);
  sign();
  auto first = start();
  ASSERT_FALSE(first.timedOut);
  EXPECT_TRUE(has(first.output, sampleLine("r1"))) << first.output;
  EXPECT_EQ(fwtest::readFile(data + "/manifestSequence.txt"), "3\n");
  EXPECT_EQ(logLinesWith("Manifest signatures: checked against 1 trusted key(s)").size(), 1u);
  EXPECT_EQ(logLinesWith("Manifest signed by key ").size(), 1u);
  // The signed manifest and its signature were fetched once: the updater
  // checked the pair the launcher handed on, signature and sequence again.
  EXPECT_EQ(requestsFor("launcher.json"), 1);
  EXPECT_EQ(requestsFor("launcher.json.minisig"), 1);
  const std::string updaterLog = fwtest::readFile(data + "/nativeupdaterlog.txt");
  EXPECT_TRUE(has(updaterLog, "Manifest handed on by the program that started this one"))
      << updaterLog;
  EXPECT_TRUE(has(updaterLog, "Manifest signed by key ")) << updaterLog;
  server.clearRequests();
  auto second = start();
  EXPECT_TRUE(has(second.output, sampleLine("r1"))) << second.output;
  EXPECT_EQ(requestsFor("launcher.json.minisig"), 1);
  EXPECT_EQ(requestsFor(jarFile("r1")), 0);
}

struct RefusalCase {
  const char* name;
  std::function<void(SignedLauncher&)> prepare;  // after r2 is built
  std::string logLine;
  const char* storedAfter;  // manifestSequence.txt afterwards; nullptr: none
};

TEST_F(SignedLauncher, RefusedManifestStartsTheInstalledGame) {
  build("r1", "r1", {"--sequence", "5"});
  sign();
  auto installed = start();
  ASSERT_TRUE(has(installed.output, sampleLine("r1"))) << installed.output;
  // The installed package carries the sequence of the release that made it.
  EXPECT_EQ(fwtest::readFile(bundle + "/Contents/Resources/releaseSequence.txt"), "5\n");
  const std::string jar = jarSha1();
  const std::vector<RefusalCase> cases{
      {"unsigned",
       [](SignedLauncher& t) {
         t.setOrder(6);
         fs::remove(t.manifestPath() + ".minisig");
       },
       "Manifest signature: no signature", "5\n"},
      {"altered_after_signing",
       [](SignedLauncher& t) {
         t.setOrder(6);
         t.sign();
         std::ofstream(t.manifestPath(), std::ios::app) << " ";
       },
       "Manifest signature: does not match the manifest", "5\n"},
      {"older_sequence",
       [](SignedLauncher& t) {
         t.setOrder(4);
         t.sign();
       },
       "Manifest sequence: 4 is older than 5", "5\n"},
      {"expired",
       [](SignedLauncher& t) {
         t.setOrder(6, "2020-01-01T00:00:00Z");
         t.sign();
       },
       "Manifest expired: 2020-01-01T00:00:00Z", "5\n"},
      {"another_manifest_with_the_same_sequence",
       [](SignedLauncher& t) {
         t.setOrder(5);
         t.sign();
       },
       "Manifest sequence: 5 was already accepted for another manifest", "5\n"},
      // With both records of the data folder gone the installed bundle's own
      // sequence still holds the floor.
      {"records_deleted_older_release",
       [](SignedLauncher& t) {
         fs::remove(t.dataFile("manifestSequence.txt"));
         fs::remove(t.dataFile("acceptedManifest.txt"));
         t.setOrder(4);
         t.sign();
       },
       "Manifest sequence: 4 is older than 5", nullptr},
      {"records_garbage_older_release",
       [](SignedLauncher& t) {
         fwtest::writeFile(t.dataFile("manifestSequence.txt"), "garbage");
         fwtest::writeFile(t.dataFile("acceptedManifest.txt"), "garbage");
         t.setOrder(4);
         t.sign();
       },
       "Manifest sequence: 4 is older than 5", "garbage"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    build("r2", "r2");
    c.prepare(*this);
    server.clearRequests();
    fs::remove(data + "/nativelog.txt");
    auto result = start();
    ASSERT_FALSE(result.timedOut);
    EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
    EXPECT_FALSE(has(result.output, sampleLine("r2")));
    EXPECT_EQ(logLinesWith(c.logLine).size(), 1u);
    EXPECT_EQ(requestsFor(jarFile("r2")), 0);
    EXPECT_EQ(requestsFor(packageFile("r2")), 0);
    EXPECT_EQ(jarSha1(), jar);
    if (c.storedAfter)
      EXPECT_EQ(fwtest::readFile(data + "/manifestSequence.txt"), c.storedAfter);
    else
      EXPECT_FALSE(fs::exists(data + "/manifestSequence.txt"));
  }
}

// A player opts into the beta channel and back: the beta release installs;
// back on the default channel, whose manifest is older by sequence, the
// floor keeps the installed beta release (the log says why) until the
// default channel publishes a higher sequence.
TEST_F(SignedLauncher, AChannelSwitchBothWaysNeverInstallsAnOlderRelease) {
  auto publishSigned = [this](const std::string& name, const std::string& jarRelease,
                              const std::vector<std::string>& extra) {
    build(name, jarRelease, extra, kTestKey);
  };
  auto channel = [this](const std::string& name) {
    fwtest::RunOptions options;
    options.env = {{"HOME", home}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    options.timeoutSeconds = 30;
    const std::string program = bundle + "/Contents/MacOS/launcher";
    return fwtest::run(program, {program, "--channel", name}, options);
  };
  publishSigned("r1", "r1", {});
  auto first = start();
  ASSERT_TRUE(has(first.output, sampleLine("r1"))) << first.output;

  auto bad = channel("Beta");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_TRUE(has(bad.err, "\"Beta\" is no channel name")) << bad.err;
  EXPECT_FALSE(fs::exists(dataFile("channel")));
  auto beta = channel("beta");
  ASSERT_EQ(beta.exitCode, 0) << beta.err;
  EXPECT_TRUE(has(beta.out, "Channel: beta")) << beta.out;
  EXPECT_EQ(fwtest::readFile(dataFile("channel")), "beta\n");

  publishSigned("r2", "r2", {"--channel", "beta"});
  EXPECT_TRUE(fs::exists(releaseDir() + "/beta/launcher.json.minisig"));
  auto onBeta = start();
  ASSERT_FALSE(onBeta.timedOut) << onBeta.output;
  EXPECT_TRUE(has(onBeta.output, sampleLine("r2"))) << onBeta.output;
  EXPECT_EQ(requestsFor("beta/launcher.json"), 1);
  EXPECT_EQ(fwtest::readFile(data + "/manifestSequence.txt"), "2\n");

  auto back = channel("default");
  ASSERT_EQ(back.exitCode, 0) << back.err;
  EXPECT_FALSE(fs::exists(dataFile("channel")));
  server.clearRequests();
  fs::remove(data + "/nativelog.txt");
  auto held = start();
  ASSERT_FALSE(held.timedOut) << held.output;
  EXPECT_TRUE(has(held.output, sampleLine("r2"))) << held.output;
  EXPECT_EQ(jarSha1(), File(sampleJar("r2")).getSHA1());
  EXPECT_EQ(requestsFor("launcher.json"), 1);
  EXPECT_EQ(requestsFor(jarFile("r1")), 0);
  EXPECT_EQ(logLinesWith("Manifest sequence: 1 is older than 2").size(), 1u);

  publishSigned("r3", "r1", {});
  auto newer = start();
  ASSERT_FALSE(newer.timedOut) << newer.output;
  EXPECT_TRUE(has(newer.output, sampleLine("r1"))) << newer.output;
  EXPECT_EQ(jarSha1(), File(sampleJar("r1")).getSHA1());
  EXPECT_EQ(fwtest::readFile(data + "/manifestSequence.txt"), "3\n");
}

}  // namespace
}  // namespace e2e
