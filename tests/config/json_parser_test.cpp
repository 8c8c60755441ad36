/*
 * Feeds manifest texts to LauncherConfiguration, whose constructor does the reading, and compares
 * what it leaves behind: the valid flag, the values, the list of manifest problems and the lines
 * in the log. Most tests walk a table of rows and build a new ConfigFixture per row, so no
 * settings or log lines carry over. The configuration is copied into plain structs, which can be
 * compared and printed as a whole. The later tables run every row twice, plain and behind a
 * comment, so that the two JSON readers are held to the same answers.
 */
#include "config/JsonParser.h"

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "config/LauncherConfiguration.h"

namespace {

using Lines = std::vector<std::string>;

// The nine manifest values in member order.
struct Values {
  // The order matters: valuesOf and the rows of the tables fill these members by position. As all
  // nine are strings, two swapped members would still compile and only show up as wrong
  // comparisons.
  std::string appHash, appLink, downloadHash, runtimeVersion, runtimeUrl, runtimeHash, launcherUrl,
      launcherLzmaHash, launcherHash;
  // Compares the members one by one, so a member added here is compared too; valuesOf then has to
  // fill it, or it stays empty on the side that was read.
  bool operator==(const Values&) const = default;
};

// Fills Values by position, so this list has to follow the declaration order above.
Values valuesOf(const LauncherConfiguration& c) {
  return {c.appHash,     c.appLink,     c.downloadHash,     c.runtimeVersion, c.runtimeUrl,
          c.runtimeHash, c.launcherUrl, c.launcherLzmaHash, c.launcherHash};
}

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of Values. Without it a failed comparison would show the struct as raw bytes.
void PrintTo(const Values& v, std::ostream* os) {
  *os << "{" << v.appHash << "|" << v.appLink << "|" << v.downloadHash << "|" << v.runtimeVersion
      << "|" << v.runtimeUrl << "|" << v.runtimeHash << "|" << v.launcherUrl << "|"
      << v.launcherLzmaHash << "|" << v.launcherHash << "}";
}

// The values differ between "64" and "32" and between "jre" and "jdk", so that reading the wrong
// entry shows in the result. "windows" has nothing but an "apphash", which
// SectionFollowsPlatformName builds on, and "extra" is a member that has to be passed over without
// a log line. The release members (sequence, expires, sizes, SHA-256) are missing on purpose:
// SignedReleaseMembers uses this text as its "absent" row.
const char* kFull = R"({
  "java": {"sha1": "jar1", "lzma": {"sha1": "jarlz", "url": "http://h/launcher.jar.lzma"}},
  "osx": {
    "apphash": "app1", "applink": "http://h/app.zip", "downloadhash": "dl1",
    "64": {"jre": {"version": "jre64", "url": "http://h/jre64.lzma", "sha1": "rt64"},
           "jdk": {"version": "jdk64", "url": "http://h/jdk64.lzma", "sha1": "dk64"}},
    "32": {"jre": {"version": "jre32", "url": "http://h/jre32.lzma", "sha1": "rt32"}}
  },
  "windows": {"apphash": "win"},
  "extra": [1, 2, 3]
})";

// What a manifest with no platform section gives: the six values that come from that section stay
// empty, the last three come from "java".
const Values kJava = {"", "", "", "", "", "", "http://h/launcher.jar.lzma", "jarlz", "jar1"};
// Expected both for a valid document with nothing to read, such as {} or null, and for a rejected
// one, so a check against it says little unless valid is checked as well.
const Values kEmpty = {};

struct Case {
  // Becomes part of the test's name, see the instantiation below: letters, digits and underscores
  // only, and no name twice.
  const char* name;
  // A std::string and not a char pointer, because the nul_bytes row holds three zero bytes, which
  // a C string would end at.
  std::string body;
  // Selects the "64" entry of the platform section when true, "32" when false.
  bool x64;
  // Selects "jdk" in place of "jre". There is no falling back from one to the other: the
  // jdk_missing row has a "jre" only and expects empty runtime values.
  bool useJdk;
  // Whether the document as a whole counts as a manifest. Members of the wrong type leave this
  // true; a root that is neither an object nor null, or text that does not parse, makes it false.
  bool valid;
  Values values;
  // The lines the reading logs: one for each member of another type than
  // expected.
  Lines log = {};
};

// deepArrays(2) is [[]]. The text is balanced at any depth, but its root is an array, which is
// refused even when shallow; what the 200000 levels add is that the reader must come back with
// that refusal and not exhaust the stack.
std::string deepArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// deepObjects(2) is {"java":{"sha1":"j"},"x":{"a":{"a":1}}}, so a readable "java" stands before
// the nesting. The row with 5000 levels expects empty values nevertheless: a document rejected
// late must not leave behind what was read early.
std::string deepObjects(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "{\"a\":";
    close += "}";
  }
  return "{\"java\":{\"sha1\":\"j\"},\"x\":" + open + "1" + close + "}";
}

// Puts 8 << 20 = 8388608 characters of padding before "java", so that the value can only be found
// by reading past all of them.
std::string hugeManifest() {
  return R"({"padding": ")" + std::string(8 << 20, 'p') + R"(", "java": {"sha1": "big"}})";
}

// Has to stay below kFull, kJava and kEmpty: objects of one source file are initialized in the
// order of their definitions, and these rows copy from those. Several rows have no "downloadhash",
// or one that is null, and expect the "apphash" in its place: {"apphash": "A1"} gives "A1" for
// both.
const Case kCases[] = {
    {"full_jre64",
     kFull,
     true,
     false,
     true,
     {"app1", "http://h/app.zip", "dl1", "jre64", "http://h/jre64.lzma", "rt64",
      "http://h/launcher.jar.lzma", "jarlz", "jar1"}},
    {"full_jdk64",
     kFull,
     true,
     true,
     true,
     {"app1", "http://h/app.zip", "dl1", "jdk64", "http://h/jdk64.lzma", "dk64",
      "http://h/launcher.jar.lzma", "jarlz", "jar1"}},
    {"full_jre32",
     kFull,
     false,
     false,
     true,
     {"app1", "http://h/app.zip", "dl1", "jre32", "http://h/jre32.lzma", "rt32",
      "http://h/launcher.jar.lzma", "jarlz", "jar1"}},
    {"only_64_entry_read_as_32",
     R"({"osx": {"apphash": "a", "64": {"jre": {"version": "v"}}}})",
     false,
     false,
     true,
     {"a", "", "a", "", "", "", "", "", ""}},
    {"jdk_missing", R"({"osx": {"64": {"jre": {"version": "v"}}}})", true, true, true, kEmpty},
    {"only_java_part", R"({"java": {"sha1": "jar1", "lzma": {"sha1": "jarlz",
      "url": "http://h/launcher.jar.lzma"}}})",
     true, false, true, kJava},
    {"no_downloadhash_uses_apphash",
     R"({"osx": {"apphash": "A1"}})",
     true,
     false,
     true,
     {"A1", "", "A1", "", "", "", "", "", ""}},
    {"null_downloadhash_uses_apphash",
     R"({"osx": {"apphash": "A1", "downloadhash": null}})",
     true,
     false,
     true,
     {"A1", "", "A1", "", "", "", "", "", ""}},
    {"no_apphash_no_downloadhash",
     R"({"osx": {"applink": "L"}})",
     true,
     false,
     true,
     {"", "L", "", "", "", "", "", "", ""}},
    {"single_null", "null", true, false, true, kEmpty},
    {"empty_object", "{}", true, false, true, kEmpty},
    {"boolean_as_text",
     R"({"java": {"sha1": true, "lzma": {"sha1": false}}})",
     true,
     false,
     true,
     {"", "", "", "", "", "", "", "false", "true"}},
    {"text_unchanged",
     R"({"java": {"sha1": " AbC \u00e9 "}})",
     true,
     false,
     true,
     {"", "", "", "", "", "", "", "", " AbC \xC3\xA9 "}},
    {"keys_are_case_sensitive", R"({"JAVA": {"sha1": "x"}, "OSX": {"apphash": "y"},
      "java": {"SHA1": "z"}})",
     true, false, true, kEmpty},
    {"other_platform_ignored", R"({"windows": {"apphash": "w"}, "linux": {"apphash": "l"}})", true,
     false, true, kEmpty},
    {"comments_accepted",
     "// the manifest\n{\"java\": {/* jar */ \"sha1\": \"c\"}}",
     true,
     false,
     true,
     {"", "", "", "", "", "", "", "", "c"}},
    {"nulls_everywhere", R"({"java": null, "osx": {"apphash": null, "64": null}})", true, false,
     true, kEmpty},
    // Values of another type than text read as "", containers that are no
    // objects as absent.
    {"numbers_and_arrays_as_text", R"({"java": {"sha1": 42, "lzma": {"sha1": [1], "url": {}}},
      "osx": {"apphash": 1.5, "downloadhash": 7, "64": {"jre": {"version": 8}}}})",
     true, false, true, kEmpty,
     Lines{R"(Manifest: "java"."sha1" is a number, not a string; ignored)",
           R"(Manifest: "java"."lzma"."sha1" is an array, not a string; ignored)",
           R"(Manifest: "java"."lzma"."url" is an object, not a string; ignored)",
           R"(Manifest: "osx"."apphash" is a number, not a string; ignored)",
           R"(Manifest: "osx"."downloadhash" is a number, not a string; ignored)",
           R"(Manifest: "osx"."64"."jre"."version" is a number, not a string; ignored)"}},
    {"containers_of_wrong_type",
     R"({"java": "jar", "osx": {"apphash": "a", "64": ["jre"]}})",
     true,
     false,
     true,
     {"a", "", "a", "", "", "", "", "", ""},
     Lines{R"(Manifest: "java" is a string, not an object; ignored)",
           R"(Manifest: "osx"."64" is an array, not an object; ignored)"}},
    {"platform_section_not_object",
     R"({"osx": "fresh", "java": {"sha1": "j"}})",
     true,
     false,
     true,
     {"", "", "", "", "", "", "", "", "j"},
     Lines{R"(Manifest: "osx" is a string, not an object; ignored)"}},
    {"huge_document", hugeManifest(), true, false, true, {"", "", "", "", "", "", "", "", "big"}},
    // Not a manifest at all.
    {"root_array", R"([{"java": {"sha1": "x"}}])", true, false, false, kEmpty},
    {"root_number", "42", true, false, false, kEmpty},
    {"root_string", R"("osx")", true, false, false, kEmpty},
    {"html_error_page", "<html><body>502 Bad Gateway</body></html>", true, false, false, kEmpty},
    {"truncated", R"({"java": {"sha1": "abc")", true, false, false, kEmpty},
    {"trailing_comma", R"({"java": {"sha1": "abc",}})", true, false, false, kEmpty},
    {"deep_arrays", deepArrays(200000), true, false, false, kEmpty},
    {"deep_objects", deepObjects(5000), true, false, false, kEmpty},
    {"nul_bytes", std::string("\0\0\0", 3), true, false, false, kEmpty},
};

// Carries the row and nothing else; the ConfigFixture is made in the test body.
class ManifestReading : public ::testing::TestWithParam<Case> {};

TEST_P(ManifestReading, ReadsDocument) {
  const Case& c = GetParam();
  fwtest::ConfigFixture f;
  // Both switches have to be set before the configuration is built, since its constructor already
  // picks the runtime entry by them.
  f.settings->x64 = c.x64;
  f.settings->useJdk = c.useJdk;
  LauncherConfiguration config(&f.platform, *f.settings, *f.log, c.body);
  EXPECT_EQ(config.valid, c.valid);
  EXPECT_EQ(valuesOf(config), c.values);
  // A document that is read or rejected adds nothing to the log but a line
  // for each member of the wrong type; only an empty body is logged besides.
  EXPECT_EQ(f.logLines(), c.log);
}

// Names the tests after their rows, for example
// Documents/ManifestReading.ReadsDocument/full_jre64, so that one row can be run by a filter.
// GoogleTest refuses duplicate names and names with spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Documents, ManifestReading, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty body is told apart from an unreadable one by the log: the rejected rows above log
// nothing, while this one logs exactly one line.
TEST(ManifestReadingTest, EmptyBodyIsLoggedAndInvalid) {
  fwtest::ConfigFixture f;
  LauncherConfiguration config(&f.platform, *f.settings, *f.log, "");
  EXPECT_FALSE(config.valid);
  EXPECT_EQ(valuesOf(config), kEmpty);
  EXPECT_EQ(f.logLines(), Lines{"Failed to download config file"});
}

// Every member the reader takes, given a value of another type than it
// expects: the document is still read, the member counts as absent, and
// the log says which member held what.
TEST(ManifestReadingTest, EveryMemberOfTheWrongTypeIsNamedInTheLog) {
  struct Row {
    const char* body;
    // The bare problem, as manifestProblems holds it. The log wraps it, so "java" is an array, not
    // an object becomes Manifest: "java" is an array, not an object; ignored.
    const char* line;
  };
  // One wrong member per row, so exactly one problem is expected. A container of the wrong type is
  // reported once itself, with nothing about the members it should have held. The runtime rows
  // rely on the fixture's settings selecting "64" and "jre"; a problem in an entry that is not
  // selected would not be expected here.
  const Row rows[] = {
      {R"({"java": ["sha1"]})", R"("java" is an array, not an object)"},
      {R"({"java": "launcher.jar"})", R"("java" is a string, not an object)"},
      {R"({"java": {"lzma": 7}})", R"("java"."lzma" is a number, not an object)"},
      {R"({"java": {"sha256": {}}})", R"("java"."sha256" is an object, not a string)"},
      {R"({"java": {"size": "1500"}})", R"("java"."size" is a string, not a number)"},
      {R"({"java": {"lzma": {"sha256": 1}}})",
       R"("java"."lzma"."sha256" is a number, not a string)"},
      {R"({"java": {"lzma": {"size": true}}})",
       R"("java"."lzma"."size" is a boolean, not a number)"},
      {R"({"osx": ["apphash"]})", R"("osx" is an array, not an object)"},
      {R"({"osx": {"applink": ["http://h/a.zip"]}})",
       R"("osx"."applink" is an array, not a string)"},
      {R"({"osx": {"downloadsha256": 5}})", R"("osx"."downloadsha256" is a number, not a string)"},
      {R"({"osx": {"downloadsize": "90000"}})",
       R"("osx"."downloadsize" is a string, not a number)"},
      {R"({"osx": {"64": "jre"}})", R"("osx"."64" is a string, not an object)"},
      {R"({"osx": {"64": {"jre": [1]}}})", R"("osx"."64"."jre" is an array, not an object)"},
      {R"({"osx": {"64": {"jre": {"url": 3}}}})",
       R"("osx"."64"."jre"."url" is a number, not a string)"},
      {R"({"osx": {"64": {"jre": {"sha1": {}}}}})",
       R"("osx"."64"."jre"."sha1" is an object, not a string)"},
      {R"({"osx": {"64": {"jre": {"size": [4000]}}}})",
       R"("osx"."64"."jre"."size" is an array, not a number)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    // The whole log is compared below, so a fixture shared between rows would bring in the lines
    // of earlier ones.
    fwtest::ConfigFixture f;
    LauncherConfiguration config(&f.platform, *f.settings, *f.log, row.body);
    EXPECT_TRUE(config.valid);
    EXPECT_EQ(valuesOf(config), kEmpty);
    EXPECT_EQ(config.manifestProblems, Lines{row.line});
    EXPECT_EQ(f.logLines(), Lines{std::string("Manifest: ") + row.line + "; ignored"});
  }
}

// With "windows" as the platform the "osx" section must not shine through: the download hash is
// "win", taken from the "apphash" of the same section, and not "dl1". The "java" part belongs to
// no platform and reads as before.
TEST(ManifestReadingTest, SectionFollowsPlatformName) {
  fwtest::ConfigFixture f;
  f.platform.platformName = "windows";
  LauncherConfiguration config(&f.platform, *f.settings, *f.log, kFull);
  EXPECT_EQ(config.appHash, "win");
  EXPECT_EQ(config.downloadHash, "win");
  EXPECT_EQ(config.launcherHash, "jar1");
}

// Calls the parser directly on a configuration that is already filled. One value from the "java"
// part and one from the platform section are checked afterwards, so a parser that cleared either
// before refusing the text would be caught.
TEST(ManifestReadingTest, ParserAnswersFalseAndLeavesConfigurationAlone) {
  fwtest::ConfigFixture f;
  LauncherConfiguration config(&f.platform, *f.settings, *f.log, kFull);
  EXPECT_FALSE(JsonParser::parseLauncherConfiguration("", config, *f.settings, f.platform));
  EXPECT_FALSE(JsonParser::parseLauncherConfiguration("[1]", config, *f.settings, f.platform));
  EXPECT_EQ(config.launcherHash, "jar1");
  EXPECT_EQ(config.runtimeVersion, "jre64");
}

}  // namespace

namespace {

// The digests and sizes all differ, so two members mixed up by the reader cannot cancel out.
// "applink" and the runtime's "url" are left out, and the last check of SignedReleaseMembers
// expects them empty.
const char* kSigned = R"({
  "sequence": 12, "expires": "2027-03-01T00:00:00Z",
  "java": {"sha1": "jar1", "sha256": "jar256", "size": 1500,
           "lzma": {"sha1": "jarlz", "sha256": "lz256", "size": 700, "url": "http://h/l.lzma"}},
  "osx": {"apphash": "app1", "downloadhash": "dl1", "downloadsha256": "dl256",
          "downloadsize": 90000,
          "64": {"jre": {"version": "jre64", "sha1": "rt64", "sha256": "rt256", "size": 4000}}}
})";

// Filled by position like Values. The numbers have no default initializer, so objects are to be
// made with braces: {} gives zeros and empty strings, which is what the rows for absent or refused
// members expect.
struct ReleaseValues {
  uint64_t sequence;
  std::string expires, downloadSha256;
  uint64_t downloadSize;
  std::string runtimeSha256;
  uint64_t runtimeSize;
  std::string launcherLzmaSha256;
  uint64_t launcherLzmaSize;
  std::string launcherSha256;
  uint64_t launcherSize;
  bool operator==(const ReleaseValues&) const = default;
};

ReleaseValues releaseValuesOf(const LauncherConfiguration& c) {
  return {c.sequence,       c.expires,     c.downloadSha256,     c.downloadSize,
          c.runtimeSha256,  c.runtimeSize, c.launcherLzmaSha256, c.launcherLzmaSize,
          c.launcherSha256, c.launcherSize};
}

// Prints in declaration order, so the output can be laid beside the braces of a row.
void PrintTo(const ReleaseValues& v, std::ostream* os) {
  *os << "{" << v.sequence << "|" << v.expires << "|" << v.downloadSha256 << "|" << v.downloadSize
      << "|" << v.runtimeSha256 << "|" << v.runtimeSize << "|" << v.launcherLzmaSha256 << "|"
      << v.launcherLzmaSize << "|" << v.launcherSha256 << "|" << v.launcherSize << "}";
}

struct ReleaseCase {
  const char* name;
  std::string body;
  ReleaseValues values;
};

TEST(ManifestReadingTest, SignedReleaseMembers) {
  // A number counts only when it is written as a whole number from 0 up to 18446744073709551615,
  // the largest uint64_t. One more than that reads as 0, and so does 7e2, although its value is
  // 700. "expires" is the exception among the texts: an object there is kept as compact JSON,
  // {"at":1} without the blank, and not dropped to "".
  const std::vector<ReleaseCase> cases{
      {"all_members",
       kSigned,
       {12, "2027-03-01T00:00:00Z", "dl256", 90000, "rt256", 4000, "lz256", 700, "jar256", 1500}},
      {"absent", kFull, {}},
      {"negative_numbers",
       R"({"sequence": -3, "java": {"size": -1}, "osx": {"downloadsize": -5}})",
       {}},
      {"fractions_and_text",
       R"({"sequence": 4.5, "java": {"size": "1500", "lzma": {"size": 7e2}}})",
       {}},
      {"zero_sequence", R"({"sequence": 0})", {}},
      {"huge_numbers",
       R"({"sequence": 18446744073709551615, "java": {"size": 18446744073709551616}})",
       {18446744073709551615u, "", "", 0, "", 0, "", 0, "", 0}},
      {"expires_of_other_type",
       R"({"expires": {"at": 1}})",
       {0, R"({"at":1})", "", 0, "", 0, "", 0, "", 0}},
  };
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    fwtest::ConfigFixture f;
    LauncherConfiguration config(&f.platform, *f.settings, *f.log, c.body);
    // A number that is refused costs only its own member, never the document.
    EXPECT_TRUE(config.valid);
    EXPECT_EQ(releaseValuesOf(config), c.values);
  }
  // The members beside them read as before.
  fwtest::ConfigFixture f;
  LauncherConfiguration config(&f.platform, *f.settings, *f.log, kSigned);
  // The parentheses around Values keep the preprocessor from taking the commas inside the braces
  // as further macro arguments.
  EXPECT_EQ(valuesOf(config),
            (Values{"app1", "", "dl1", "jre64", "", "rt64", "http://h/l.lzma", "jarlz", "jar1"}));
}

}  // namespace

namespace {

// The package index the native package's section names, read alike by the
// fast reader (plain JSON) and by jsoncpp (the same text behind a comment,
// which the fast reader leaves to it).
TEST(ManifestReadingTest, PackageIndexMemberReadsAlikeInBothReaders) {
  const std::string digest(64, 'a');
  struct Row {
    const char* name;
    std::string osx;
    std::string url;
    uint64_t size;
    std::string sha256;
    Lines problems;
  };
  // A wrong type is a problem, a wrong value of the right type is not: "4100" as text is reported,
  // while -4 silently reads as 0. The problems are compared in order, so both readers have to
  // report "url", "size" and "sha256" in the same sequence.
  const Row rows[] = {
      {"complete",
       R"({"apphash": "app1", "index": {"url": "http://h/p.index", "size": 4100, "sha256": ")" +
           digest + R"("}})",
       "http://h/p.index",
       4100,
       digest,
       {}},
      {"absent", R"({"apphash": "app1"})", "", 0, "", {}},
      {"null", R"({"index": null})", "", 0, "", {}},
      {"not_an_object",
       R"({"index": "http://h/p.index"})",
       "",
       0,
       "",
       {R"("osx"."index" is a string, not an object)"}},
      {"members_of_other_types",
       R"({"index": {"url": 1, "size": "4100", "sha256": []}})",
       "",
       0,
       "",
       {R"("osx"."index"."url" is a number, not a string)",
        R"("osx"."index"."size" is a string, not a number)",
        R"("osx"."index"."sha256" is an array, not a string)"}},
      {"negative_size", R"({"index": {"url": "u", "size": -4}})", "u", 0, "", {}},
  };
  for (const Row& row : rows) {
    // The lead changes which reader takes the text but not what it says, so one set of expected
    // values serves both passes.
    for (const char* lead : {"", "/* jsoncpp */ "}) {
      // *lead is the terminating zero for the empty lead, which makes that pass the fast reader's.
      SCOPED_TRACE(std::string(row.name) + (*lead ? " (jsoncpp)" : " (fast reader)"));
      fwtest::ConfigFixture f;
      const std::string body = std::string(lead) + R"({"osx": )" + row.osx + "}";
      LauncherConfiguration config(&f.platform, *f.settings, *f.log, body);
      EXPECT_TRUE(config.valid);
      EXPECT_EQ(config.indexUrl, row.url);
      EXPECT_EQ(config.indexSize, row.size);
      EXPECT_EQ(config.indexSha256, row.sha256);
      EXPECT_EQ(config.manifestProblems, row.problems);
    }
  }
}

}  // namespace

namespace {

// The root "mirrors", read alike by both readers: the http and https
// addresses in order, anything else left out with its line.
TEST(ManifestReadingTest, MirrorsReadAlikeInBothReaders) {
  struct Row {
    const char* name;
    std::string mirrors;
    std::vector<std::string> read;
    Lines problems;
  };
  const Row rows[] = {
      {"two",
       R"(["https://m1.example/fw", "http://10.0.0.2:8080"])",
       {"https://m1.example/fw", "http://10.0.0.2:8080"},
       {}},
      {"empty", "[]", {}, {}},
      {"null", "null", {}, {}},
      {"not_a_list", R"("https://m1.example")", {}, {R"("mirrors" is a string, not an array)"}},
      {"items_of_other_kinds",
       R"([1, {"url": "https://m"}, ["https://m"], "https://ok.example"])",
       {"https://ok.example"},
       {R"("mirrors"[0] is a number, not a string)", R"("mirrors"[1] is an object, not a string)",
        R"("mirrors"[2] is an array, not a string)"}},
      {"not_addresses",
       R"(["file:///etc", "ftp://m", "https://", "https://u@m", "https://m/a b",
           "https://m/?q", "https:///x", "mirror.example"])",
       {},
       {R"("mirrors"[0] is no http or https address)",
        R"("mirrors"[1] is no http or https address)",
        R"("mirrors"[2] is no http or https address)",
        R"("mirrors"[3] is no http or https address)",
        R"("mirrors"[4] is no http or https address)",
        R"("mirrors"[5] is no http or https address)",
        R"("mirrors"[6] is no http or https address)",
        R"("mirrors"[7] is no http or https address)"}},
      {"too_many",
       R"(["http://a1", "http://a2", "http://a3", "http://a4", "http://a5", "http://a6",
           "http://a7", "http://a8", "http://a9"])",
       {"http://a1", "http://a2", "http://a3", "http://a4", "http://a5", "http://a6", "http://a7",
        "http://a8"},
       {R"("mirrors" names more than 8 servers)"}},
  };
  for (const Row& row : rows) {
    for (const char* lead : {"", "/* jsoncpp */ "}) {
      SCOPED_TRACE(std::string(row.name) + (*lead ? " (jsoncpp)" : " (fast reader)"));
      fwtest::ConfigFixture f;
      const std::string body = std::string(lead) + R"({"mirrors": )" + row.mirrors + "}";
      LauncherConfiguration config(&f.platform, *f.settings, *f.log, body);
      EXPECT_TRUE(config.valid);
      // Compares the order too, which has to be that of the manifest.
      EXPECT_EQ(config.mirrors, row.read);
      EXPECT_EQ(config.manifestProblems, row.problems);
    }
  }
}

TEST(ManifestReadingTest, ManifestAddressesAreTheSettingsWords) {
  using Urls = std::vector<std::string>;
  EXPECT_EQ(LauncherConfiguration::manifestAddresses("https://a/launcher.json"),
            Urls{"https://a/launcher.json"});
  // Blanks, tabs and newlines all separate addresses, and those at either end add no empty entry:
  // this text gives two addresses, not four.
  EXPECT_EQ(LauncherConfiguration::manifestAddresses(
                "  https://a/launcher.json\thttps://b/fw/launcher.json \n"),
            (Urls{"https://a/launcher.json", "https://b/fw/launcher.json"}));
  // No address: the one empty address, which fails as it always did.
  EXPECT_EQ(LauncherConfiguration::manifestAddresses(""), Urls{""});
}

}  // namespace

namespace {

// The release's name and rollout, read alike by both readers; a rollout of
// the wrong shape is kept as present with its problem (it holds the release
// back), not as a manifest problem.
TEST(ManifestReadingTest, RolloutReadsAlikeInBothReaders) {
  struct Row {
    const char* name;
    std::string members;
    config::RolloutValues rollout;
  };
  // A null "rollout" counts as absent, but a null or missing "start" is a problem. One bad member
  // does not discard the other: without a "start" the 24 hours are still read. 24.0 is refused for
  // its notation, as "hours" must be written as a whole number, and the unknown "more" is ignored.
  const Row rows[] = {
      {"absent", R"("release": "r2")", {}},
      {"null", R"("rollout": null)", {}},
      {"complete",
       R"("rollout": {"start": "2027-01-03T12:00:00Z", "hours": 24, "more": 1})",
       {true, "2027-01-03T12:00:00Z", 24, ""}},
      {"not an object",
       R"("rollout": "soon")",
       {true, "", 0, R"("rollout" is a string, not an object)"}},
      {"no start",
       R"("rollout": {"hours": 24})",
       {true, "", 24, R"("rollout"."start" is null, not a string)"}},
      {"a start that is a number",
       R"("rollout": {"start": 20270103, "hours": 24})",
       {true, "", 24, R"("rollout"."start" is a number, not a string)"}},
      {"hours with a fraction",
       R"("rollout": {"start": "s", "hours": 24.0})",
       {true, "s", 0, R"("rollout"."hours" is a number, not a whole number)"}},
      {"hours as text",
       R"("rollout": {"start": "s", "hours": "24"})",
       {true, "s", 0, R"("rollout"."hours" is a string, not a whole number)"}},
      {"negative hours",
       R"("rollout": {"start": "s", "hours": -1})",
       {true, "s", 0, R"("rollout"."hours" is below zero)"}},
  };
  for (const Row& row : rows) {
    for (const char* lead : {"", "/* jsoncpp */ "}) {
      SCOPED_TRACE(std::string(row.name) + (*lead ? " (jsoncpp)" : " (fast reader)"));
      fwtest::ConfigFixture f;
      // The "absent" row repeats "release" with the same value, so the result does not depend on
      // which of the two a reader keeps.
      const std::string body =
          std::string(lead) + R"({"release": "r2", "java": {"sha1": "j"}, )" + row.members + "}";
      LauncherConfiguration config(&f.platform, *f.settings, *f.log, body);
      EXPECT_TRUE(config.valid);
      EXPECT_EQ(config.release, "r2");
      EXPECT_EQ(config.rollout, row.rollout);
      // Checked even for the faulty rollouts: their problem is held in the rollout itself, and
      // listing it here as well would make it one of the ignored members.
      EXPECT_TRUE(config.manifestProblems.empty());
    }
  }
}

}  // namespace
