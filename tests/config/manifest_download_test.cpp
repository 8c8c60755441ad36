/*
 * Points LauncherConfiguration at a loopback HTTP server and checks the fields it fills, the
 * requests it makes and the exact lines it logs. A test first registers a reply, then download()
 * writes that address into the fixture's settings and constructs a configuration; the constructor
 * does the fetching, so results can be checked as soon as it returns. Settings and log belong to
 * the fixture, so within one test log lines pile up over several downloads. Cases that need a
 * fresh log build their own ConfigFixture.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ConfigTestSupport.h"
#include "config/LauncherConfiguration.h"
#include "support/LoopbackServer.h"

namespace {

using Lines = std::vector<std::string>;

const char* kManifest = R"({"java": {"sha1": "jar1", "lzma": {"url": "http://h/l.lzma"}},
                            "osx": {"apphash": "app1"}})";

class ManifestDownload : public ::testing::Test {
 protected:
  // The address stays in the shared settings afterwards, and so does a javaVersion set by the
  // test, which decides the number of tries.
  std::unique_ptr<LauncherConfiguration> download(const std::string& path) {
    f.settings->manifestUrl = server.url(path);
    return std::make_unique<LauncherConfiguration>(&f.platform, *f.settings, *f.log);
  }
  std::string fromLine(const std::string& path) {
    return "LauncherConfiguration from: " + server.url(path);
  }

  fwtest::ConfigFixture f;
  fwtest::LoopbackServer server;
};

TEST_F(ManifestDownload, ServedManifestIsRead) {
  server.serve("/launcher.json", fwtest::Reply::text(kManifest));
  auto config = download("/launcher.json");
  EXPECT_TRUE(config->valid);
  EXPECT_EQ(config->launcherHash, "jar1");
  EXPECT_EQ(config->launcherUrl, "http://h/l.lzma");
  EXPECT_EQ(config->appHash, "app1");
  EXPECT_EQ(config->downloadHash, "app1");
  EXPECT_EQ(f.logLines(), Lines{fromLine("/launcher.json")});
  EXPECT_EQ(server.requestCount("/launcher.json"), 1);
  EXPECT_EQ(server.lastRequest("/launcher.json").method, "GET");
}

TEST_F(ManifestDownload, OnlyTheBodyCounts) {
  // This 404 carries a readable manifest and is accepted with no failure line: the body decides,
  // not the status.
  server.serve("/json404", fwtest::Reply::text(kManifest, 404));
  server.serve("/html500", fwtest::Reply::text("<html>Internal error</html>", 500));
  // A 200 does not help an empty body: it is logged as "empty document", with no status in the
  // line.
  server.serve("/empty200", fwtest::Reply::text(""));
  auto json404 = download("/json404");
  EXPECT_TRUE(json404->valid);
  EXPECT_EQ(json404->launcherHash, "jar1");
  auto html500 = download("/html500");
  EXPECT_FALSE(html500->valid);
  EXPECT_EQ(html500->launcherHash, "");
  auto empty200 = download("/empty200");
  EXPECT_FALSE(empty200->valid);
  // A body that is no manifest is named by the error it came with.
  EXPECT_EQ(
      f.logLines(),
      (Lines{fromLine("/json404"), fromLine("/html500"),
             "Failed to download config file: HTTP 500 Internal Server Error (" +
                 server.url("/html500") + ")",
             fromLine("/empty200"),
             "Failed to download config file: empty document (" + server.url("/empty200") + ")"}));
}

// Each attempt breaks off before the body: three tries without an
// installed runtime, one with.
TEST_F(ManifestDownload, TriesDependOnInstalledRuntime) {
  fwtest::Reply broken = fwtest::Reply::text(kManifest);
  broken.closeAfterBytes = 0;
  server.serve("/broken", broken);
  for (auto [installed, tries] : {std::pair{"", 3}, std::pair{"jre-1", 1}}) {
    // Counts are per round; uncleared, the second round would see 3 + 1 = 4 requests.
    server.clearRequests();
    f.settings->javaVersion = installed;
    auto config = download("/broken");
    EXPECT_FALSE(config->valid);
    EXPECT_EQ(server.requestCount("/broken"), tries) << "installed runtime: " << installed;
  }
  // Three tries still end in one failure line, so both rounds log the same two lines.
  Lines once{fromLine("/broken"),
             "Failed to download config file: connection lost (" + server.url("/broken") + ")"};
  Lines twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(f.logLines(), twice);
}

// A plain TEST needs a suite name other than the fixture's, because GoogleTest refuses to mix TEST
// and TEST_F in one suite.
TEST(ManifestDownloadTest, UnreachableServer) {
  fwtest::ConfigFixture f;
  {
    fwtest::LoopbackServer gone;
    // The address is taken while the server lives; the closing brace then destroys it, so the
    // download below finds nobody listening.
    f.settings->manifestUrl = gone.url("/launcher.json");
  }
  f.settings->javaVersion = "jre-1";
  LauncherConfiguration config(&f.platform, *f.settings, *f.log);
  EXPECT_FALSE(config.valid);
  EXPECT_EQ(config.appHash, "");
  EXPECT_EQ(f.logLines(), (Lines{"LauncherConfiguration from: " + f.settings->manifestUrl,
                                 "Failed to download config file: connection refused (" +
                                     f.settings->manifestUrl + ")"}));
}

// An error answer without a body names its status and reason.
TEST_F(ManifestDownload, AnErrorAnswerWithoutABodyNamesItsStatus) {
  server.serve("/gone", fwtest::Reply::text("", 404));
  server.serve("/busy", fwtest::Reply::text("", 503));
  struct Case {
    const char* path;
    const char* cause;
  } cases[] = {{"/gone", "HTTP 404 Not Found"}, {"/busy", "HTTP 503 Service Unavailable"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A fixture per case starts with an empty log, so the expected lines hold this case's two and
    // none from the case before.
    fwtest::ConfigFixture fixture;
    fixture.settings->manifestUrl = server.url(c.path);
    fixture.settings->javaVersion = "jre-1";
    LauncherConfiguration config(&fixture.platform, *fixture.settings, *fixture.log);
    EXPECT_FALSE(config.valid);
    EXPECT_EQ(fixture.logLines(), (Lines{"LauncherConfiguration from: " + server.url(c.path),
                                         std::string("Failed to download config file: ") + c.cause +
                                             " (" + server.url(c.path) + ")"}));
  }
}

}  // namespace
