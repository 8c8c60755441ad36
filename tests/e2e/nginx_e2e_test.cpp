// A release served by a real nginx the way a publisher may configure it:
// compression switched on, chunked responses, a moved manifest, and a
// precompressed manifest sent to every client (gzip_static always). The
// launcher, the updater and verify must get the same files as from a plain
// server.
#include <set>

#include "E2eFixture.h"
#include "support/Nginx.h"

namespace e2e {
namespace {

// Compresses on the fly whatever a client accepts, and strips the length of
// every response under /release/ (a sub_filter that never matches), so that
// the downloads arrive chunked.
const char* const kPublisherConfig =
    "gzip on; gzip_types *; gzip_min_length 0; gzip_proxied any; gzip_http_version 1.0;\n"
    "    gzip_static always;\n"
    "    location = /old/launcher.json { return 301 /release/launcher.json; }\n"
    "    location /release/ { sub_filter_types *; sub_filter 'fernwatch-never-there' '';"
    " sub_filter_once on; }";

class NginxTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    nginx = std::make_unique<fwtest::Nginx>(root, kPublisherConfig);
    if (!nginx->running()) GTEST_SKIP() << "no nginx for this test: " << nginx->problem();
  }
  void TearDown() override {
    if (nginx) nginx->stop();
  }

  void publishForNginx() {
    ReleaseRecipe recipe;
    recipe.zipLevel = 1;
    recipe.baseUrl = nginx->url("/release");
    publishOrFail(recipe);
  }
  // Everything a start fetched under /release/, with how it was sent.
  std::string describeRequests() const {
    std::string text;
    for (auto& r : nginx->requests())
      text += r.uri + " " + std::to_string(r.status) + " " + r.contentEncoding + " " +
              r.transferEncoding + " accept:" + r.acceptEncoding + "\n";
    return text;
  }

  std::unique_ptr<fwtest::Nginx> nginx;
};

TEST_F(NginxTest, InstallsFromChunkedResponsesThroughAMovedManifest) {
  publishForNginx();
  auto result = start(nginx->url("/old/launcher.json"));
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output << describeRequests();
  EXPECT_EQ(installedRuntimes(), std::vector<std::string>{runtimeVersion()});
  EXPECT_EQ(jarSha1(), File(sampleJar("r1")).getSHA1());
  // The server really answered as configured: a redirect, then chunked
  // downloads.
  auto moved = nginx->requests("/old/launcher.json");
  ASSERT_FALSE(moved.empty()) << describeRequests();
  EXPECT_EQ(moved.front().status, 301);
  for (const std::string& name : {packageFile("r1"), jarFile("r1")}) {
    SCOPED_TRACE(name);
    auto got = nginx->requests("/release/" + name);
    ASSERT_EQ(got.size(), 1u) << describeRequests();
    EXPECT_EQ(got[0].status, 200);
    EXPECT_EQ(got[0].transferEncoding, "chunked") << describeRequests();
  }

  auto checked =
      fwtest::run(publishTool(), {"fernwatch-publish", "verify", nginx->url("/old/launcher.json")});
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
  EXPECT_TRUE(has(checked.out, "Release is good")) << checked.out;
}

// gzip_static always sends launcher.json.gz, with Content-Encoding: gzip,
// to every client, whether it asked for it or not.
TEST_F(NginxTest, InstallsWithAPrecompressedManifestSentUnasked) {
  publishForNginx();
  auto gzipped = fwtest::run("/bin/gzip", {"gzip", "-k", "-9", releaseDir() + "/launcher.json"});
  ASSERT_EQ(gzipped.exitCode, 0) << gzipped.err;
  auto result = start(nginx->url("/release/launcher.json"));
  ASSERT_FALSE(result.timedOut) << result.output;
  auto manifest = nginx->requests("/release/launcher.json");
  ASSERT_FALSE(manifest.empty()) << describeRequests();
  EXPECT_EQ(manifest.front().contentEncoding, "gzip") << describeRequests();
  EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output << describeRequests();
  EXPECT_EQ(jarSha1(), File(sampleJar("r1")).getSHA1());

  auto checked = fwtest::run(publishTool(),
                             {"fernwatch-publish", "verify", nginx->url("/release/launcher.json")});
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
}

// A staging server with its own certificate authority: verify trusts it
// only when told to with --cacert.
TEST_F(NginxTest, VerifyTrustsAStagingAuthorityOnlyWithCacert) {
  const std::string tls = root + "/tls";
  fs::create_directories(tls);
  auto made = fwtest::run("/usr/bin/openssl",
                          {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                           tls + "/key.pem", "-out", tls + "/cert.pem", "-days", "2", "-subj",
                           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  fwtest::Nginx staging(root, "", tls + "/cert.pem", tls + "/key.pem");
  ASSERT_TRUE(staging.running()) << staging.problem();
  ReleaseRecipe recipe;
  recipe.zipLevel = 1;
  recipe.baseUrl = staging.url("/release");
  publishOrFail(recipe);
  const std::string manifest = staging.url("/release/launcher.json");
  ASSERT_EQ(manifest.rfind("https://", 0), 0u);

  auto untrusted = fwtest::run(publishTool(), {"fernwatch-publish", "verify", manifest});
  EXPECT_EQ(untrusted.exitCode, 1) << untrusted.out;
  EXPECT_TRUE(has(untrusted.out,
                  "FAILED  manifest: no answer from " + manifest + " (TLS certificate not trusted"))
      << untrusted.out;
  auto trusted = fwtest::run(
      publishTool(), {"fernwatch-publish", "verify", manifest, "--cacert", tls + "/cert.pem"});
  EXPECT_EQ(trusted.exitCode, 0) << trusted.out << trusted.err;
  EXPECT_TRUE(has(trusted.out, "Release is good")) << trusted.out;
}

}  // namespace
}  // namespace e2e
