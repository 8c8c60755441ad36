// The launcher configuration reads its manifest (and signature) from the
// source it is given: here one in memory, with no server.
#include "config/ManifestSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigTestSupport.h"
#include "SigningFixtures.h"
#include "config/LauncherConfiguration.h"

namespace {

using Lines = std::vector<std::string>;

// The .invalid top-level domain is reserved and never resolves, so a request that went past the
// source in memory could not reach a server.
const std::string kUrl = "http://manifest.invalid/launcher.json";
const std::string kFrom = "LauncherConfiguration from: " + kUrl;

TEST(ManifestSource, TheConfigurationReadsWhatItsSourceAnswers) {
  fwtest::TempDir keys;
  fwtest::TestKey key = fwtest::makeKey(keys, "current");
  const std::string body =
      R"({"sequence": 4, "java": {"sha1": "jar1", "lzma": {"url": "http://h/l.lzma"}},)"
      R"( "osx": {"apphash": "app1"}})";
  const std::string signature = fwtest::signWith(key, keys / "launcher.json", body);
  ManifestFetch::Result tooLarge;
  tooLarge.tooLarge = true;
  struct Case {
    const char* name;
    config::InMemoryManifestSource source;
    std::vector<std::string> trusted;
    bool valid;
    Lines asked;
    std::string line;  // the line after the "from" line ("" for none)
  };
  const std::vector<std::string> trusted{key.line()};
  // The asked column fixes the order and number of requests. The signature is requested only when
  // there are trusted keys, and only after the manifest; with none, or when the manifest fails, a
  // single request is made.
  const Case cases[] = {
      {"unsigned, nothing checked",
       config::InMemoryManifestSource::text(body),
       {},
       true,
       {kUrl},
       ""},
      {"signed",
       config::InMemoryManifestSource::text(body, signature),
       trusted,
       true,
       {kUrl, kUrl + ".minisig"},
       "Manifest signed by key "},
      {"no signature",
       config::InMemoryManifestSource::text(body),
       trusted,
       false,
       {kUrl, kUrl + ".minisig"},
       "Manifest signature: no signature"},
      {"not reached",
       config::InMemoryManifestSource::failing("connection refused"),
       {},
       false,
       {kUrl},
       "Failed to download config file: connection refused (" + kUrl + ")"},
      {"too large",
       config::InMemoryManifestSource(tooLarge),
       {},
       false,
       {kUrl},
       "Manifest too large: more than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so the log lines counted below belong to this configuration
    // alone.
    fwtest::ConfigFixture f;
    f.settings->manifestUrl = kUrl;
    LauncherConfiguration config(&f.platform, *f.settings, *f.log, c.source, c.trusted);
    EXPECT_EQ(config.valid, c.valid);
    // A refused manifest must leave no values behind: the "no signature" row has a readable body
    // with app1 in it, yet appHash stays empty.
    EXPECT_EQ(config.appHash, c.valid ? "app1" : "");
    EXPECT_EQ(c.source.asked(), c.asked);
    Lines lines = f.logLines();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], kFrom);
    if (c.line.empty()) {
      EXPECT_EQ(lines.size(), 1u);
    } else {
      ASSERT_GE(lines.size(), 2u);
      // rfind from position 0 tests for a prefix, so the signed row can leave out the key that
      // follows its text.
      EXPECT_EQ(lines[1].rfind(c.line, 0), 0u) << lines[1];
    }
  }
}

}  // namespace
