// The shape check of the manifests the publisher's tool reads back, and the
// bundle command that reads one, on hand-edited manifests.
#include "ManifestShape.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace {

// Turns hand-written JSON into jsoncpp values, passes them to ManifestShape::problem and compares
// the complete message, an empty one meaning that the shape is accepted. A second test takes the
// same kind of fault through the bundle command and looks at its exit code, its error text and the
// output folder. The parse result is not looked at here, so a typing error in a row's JSON shows
// only as an unexpected message.
Json::Value parsed(const std::string& text) {
  Json::Value root;
  Json::Reader().parse(text, root);
  return root;
}

TEST(ManifestShape, NamesTheFirstMemberOfTheWrongType) {
  struct Row {
    const char* body;
    const char* problem;
  };
  // Rows with an empty problem also fix what is tolerated: null in place of a section, a
  // fractional size, and members the check does not know. The sequence limit is the largest signed
  // 64-bit number, so 9223372036854775808 is the first value refused.
  const Row rows[] = {
      {R"({})", ""},
      {R"({"java": null, "osx": {"64": null}, "sequence": 4, "expires": "2027-03-01T00:00:00Z"})",
       ""},
      {R"({"java": {"sha1": "a", "size": 3.5, "lzma": {"url": "u", "size": 7}},
           "osx": {"apphash": "b", "64": {"jre": {"version": "17", "size": 9}}},
           "release": "r1", "unknown": [1]})",
       ""},
      {R"([])", "the manifest is an array, not an object"},
      {R"("osx")", "the manifest is a string, not an object"},
      {R"({"release": 2})", R"("release" is a number, not a string)"},
      {R"({"sequence": "4"})", R"("sequence" is a string, not a number)"},
      {R"({"sequence": 9223372036854775808})",
       R"("sequence" is 9223372036854775808, larger than 9223372036854775807)"},
      {R"({"expires": true})", R"("expires" is a boolean, not a string)"},
      {R"({"rollout": {"start": "2027-01-03T12:00:00Z", "hours": 24}})", ""},
      {R"({"rollout": 24})", R"("rollout" is a number, not an object)"},
      {R"({"rollout": {"start": 1}})", R"("rollout"."start" is a number, not a string)"},
      {R"({"rollout": {"hours": "24"}})", R"("rollout"."hours" is a string, not a number)"},
      {R"({"java": []})", R"("java" is an array, not an object)"},
      {R"({"java": {"sha1": {}}})", R"("java"."sha1" is an object, not a string)"},
      {R"({"java": {"lzma": "x.lzma"}})", R"("java"."lzma" is a string, not an object)"},
      {R"({"java": {"lzma": {"url": ["x"]}}})", R"("java"."lzma"."url" is an array, not a string)"},
      {R"({"osx": 1})", R"("osx" is a number, not an object)"},
      {R"({"osx": {"applink": 1}})", R"("osx"."applink" is a number, not a string)"},
      {R"({"osx": {"downloadsize": "9"}})", R"("osx"."downloadsize" is a string, not a number)"},
      {R"({"osx": {"64": []}})", R"("osx"."64" is an array, not an object)"},
      {R"({"osx": {"64": {"jre": "17"}}})", R"("osx"."64"."jre" is a string, not an object)"},
      {R"({"osx": {"64": {"jre": {"version": 17}}}})",
       R"("osx"."64"."jre"."version" is a number, not a string)"},
      // The parent is named before anything inside it.
      {R"({"java": {"sha1": 1}, "osx": []})", R"("java"."sha1" is a number, not a string)"},
      {R"({"osx": {"apphash": 1, "64": "x"}})", R"("osx"."apphash" is a number, not a string)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    EXPECT_EQ(ManifestShape::problem(parsed(row.body)), row.problem);
  }
}

// bundle reads the release's manifest back: a member of the wrong type is
// one line and exit 1, and no bundle is made.
TEST(ManifestShape, BundleRefusesAReleaseWhoseManifestHasTheWrongShape) {
  const std::string tool = fwtest::binDir() + "/fernwatch-publish";
  // One fault is the osx section itself, the other its "64" member, so both messages begin with
  // "osx" after the manifest's path.
  for (const char* body : {R"({"osx": "Fernwatch.zip"})", R"({"osx": {"64": ["jre"]}})"}) {
    SCOPED_TRACE(body);
    fwtest::TempDir release, out;
    fwtest::writeFile(release / "launcher.json", body);
    auto result = fwtest::run(tool, {tool, "bundle", release.path(), out / "bundle"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    // The expected text stops right after "osx", the part both messages share; the path before it
    // shows which file was read.
    EXPECT_NE(result.err.find("fernwatch-publish bundle: the manifest " +
                              release / "launcher.json" + ": \"osx\""),
              std::string::npos)
        << result.err;
    // The refusal has to come before the bundle is put in place, not after.
    EXPECT_FALSE(std::filesystem::exists(out / "bundle/Fernwatch.app"));
  }
}

}  // namespace
