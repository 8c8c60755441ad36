// The manifest's "osx"."index" member, as fernwatch-publish build writes it,
// read by the launcher's own manifest readers (the fast one and jsoncpp's)
// and by the publisher's shape check: launchers that do not know the member
// read the rest exactly as without it, and the shape check knows its types.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "ManifestShape.h"
#include "config/ConfigTestSupport.h"
#include "config/LauncherConfiguration.h"
#include "config/ManifestJson.h"

namespace {

// A manifest of the shape build writes, with or without the index.
std::string manifest(bool withIndex, const std::string& indent) {
  Json::Value root(Json::objectValue);
  root["java"]["sha1"] = "1f9e532048a101d8284a8269d09d7b7a216d08aa";
  root["java"]["lzma"]["url"] = "http://h/rel/launcher-r1.jar.lzma";
  root["java"]["lzma"]["sha1"] = "1ba543e094968df97db6873874514fe69f2cfaec";
  Json::Value& osx = root["osx"];
  osx["apphash"] = "722879e0c4f0c6d96d3dd2e851d32597687f2f62";
  osx["applink"] = "http://h/rel/fernwatch-osx-r1.zip";
  osx["downloadhash"] = "0d59f8e518c885640cf51cde6c70ea2496341395";
  osx["downloadsize"] = Json::UInt64(36812907);
  if (withIndex) {
    osx["index"]["url"] = "http://h/rel/fernwatch-osx-r1.index";
    osx["index"]["size"] = Json::UInt64(9673);
    osx["index"]["sha256"] = std::string(64, 'a');
  }
  osx["64"]["jre"]["version"] = "17-e2e";
  root["release"] = "r1";
  root["sequence"] = 4;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = indent;
  return Json::writeString(writer, root);
}

struct Read {
  bool valid;
  std::vector<std::string> problems;
  std::string appHash, appLink, downloadHash, runtimeVersion, launcherUrl;
  unsigned long long downloadSize;
  unsigned long long sequence;
  std::vector<std::string> log;
};

Read readWithTheLauncher(const std::string& body) {
  fwtest::ConfigFixture f;
  f.platform.platformName = "osx";
  f.platform.x64 = true;
  LauncherConfiguration config(&f.platform, *f.settings, *f.log, body);
  return {config.valid,       config.manifestProblems, config.appHash,
          config.appLink,     config.downloadHash,     config.runtimeVersion,
          config.launcherUrl, config.downloadSize,     config.sequence,
          f.logLines()};
}

TEST(ManifestIndexMember, TheLauncherReadsTheRestAsWithoutIt) {
  for (const std::string indent : {"  ", ""}) {
    SCOPED_TRACE("indentation \"" + indent + "\"");
    const Read with = readWithTheLauncher(manifest(true, indent));
    const Read without = readWithTheLauncher(manifest(false, indent));
    EXPECT_TRUE(with.valid);
    EXPECT_EQ(with.problems, std::vector<std::string>{});
    EXPECT_EQ(with.appLink, "http://h/rel/fernwatch-osx-r1.zip");
    EXPECT_EQ(with.downloadSize, 36812907u);
    EXPECT_EQ(with.runtimeVersion, "17-e2e");
    EXPECT_EQ(with.sequence, 4u);
    EXPECT_EQ(with.appHash, without.appHash);
    EXPECT_EQ(with.downloadHash, without.downloadHash);
    EXPECT_EQ(with.launcherUrl, without.launcherUrl);
    EXPECT_EQ(with.log, without.log);
  }
}

// The fast reader still reads such a manifest itself (an unknown object
// inside a section it reads is skipped, not a reason to hand over).
TEST(ManifestIndexMember, TheFastReaderReadsIt) {
  ManifestJson::Wanted wanted;
  for (const char* key : {"apphash", "applink", "downloadhash", "downloadsize"}) wanted["osx"][key];
  wanted["osx"]["64"]["jre"]["version"];
  auto root = ManifestJson::parse(manifest(true, "  "), wanted);
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(root->isObject());
}

TEST(ManifestIndexMember, TheShapeCheckKnowsItsTypes) {
  auto problem = [](const std::string& body) {
    Json::Value root;
    Json::Reader().parse(body, root);
    return ManifestShape::problem(root);
  };
  EXPECT_EQ(problem(manifest(true, "  ")), "");
  EXPECT_EQ(problem(R"({"osx": {"index": "fernwatch-osx-r1.index"}})"),
            R"("osx"."index" is a string, not an object)");
  EXPECT_EQ(problem(R"({"osx": {"index": {"url": 3}}})"),
            R"("osx"."index"."url" is a number, not a string)");
  EXPECT_EQ(problem(R"({"osx": {"index": {"url": "u", "size": "9673"}}})"),
            R"("osx"."index"."size" is a string, not a number)");
  EXPECT_EQ(problem(R"({"osx": {"index": {"sha256": ["a"]}}})"),
            R"("osx"."index"."sha256" is an array, not a string)");
}

}  // namespace
