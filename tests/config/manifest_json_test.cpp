/*
 * Feeds each JSON text to ManifestJson::parse along with a tree of the member names to keep, and
 * judges the answer. Where the text should be read, the same bytes also go through jsoncpp's
 * reader and the two results are compared member by member, so jsoncpp supplies the expected
 * values. Where it should not be read, the only demand is an empty optional. A last test looks for
 * members left out of the tree and expects null.
 */
#include "config/ManifestJson.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ManifestJson::Wanted;

// Indexing alone puts a name into the tree, which is why the results are dropped. Here the root
// keeps sequence and java, and java keeps sha1 and size.
Wanted javaAndSequence() {
  Wanted wanted;
  wanted["sequence"];
  wanted["java"]["sha1"];
  wanted["java"]["size"];
  return wanted;
}

// EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used in a
// function with a result. After a failed parse the caller still gets a root to compare, and the
// body is printed.
Json::Value byJsoncpp(const std::string& body) {
  Json::Value root;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(body, root, true)) << body;
  return root;
}

// The same type, and for an integer the same sign and value, for a string
// or a boolean the same text.
void expectSame(const ManifestJson::Value& fast, const Json::Value& slow) {
  EXPECT_EQ(fast.type(), slow.type());
  if (slow.type() == Json::intValue || slow.type() == Json::uintValue) {
    // isUInt64 is false for a negative integer, so this compares the sign. The value is read only
    // when it is not negative, as jsoncpp's asUInt64 rejects a number below zero.
    EXPECT_EQ(fast.isUInt64(), slow.isUInt64());
    if (slow.isUInt64()) {
      EXPECT_EQ(fast.asUInt64(), slow.asUInt64());
    }
  }
  if (slow.isString() || slow.isBool()) {
    EXPECT_EQ(fast.asString(), slow.asString());
  }
}

// Plain JSON is read, with the members asked for equal to what jsoncpp's
// reader gives: the type, a string's characters, an integer's value and
// sign, and the last of a key given twice.
TEST(ManifestJsonTest, ReadsWhatJsoncppReads) {
  struct Case {
    const char* name;
    std::string body;
  };
  // Most integer rows come in pairs around a limit: 18446744073709551615 is the largest 64-bit
  // value and the next number no longer fits. In duplicates_last_counts the second java wins and,
  // inside it, the second sha1, giving "c". In deep_unread 60 arrays inside the root object make
  // 61 levels, which must still be read.
  const std::vector<Case> cases = {
      {"members", R"({"sequence": 7, "java": {"sha1": "abc", "size": 12}})"},
      {"escapes", R"({"java": {"sha1": "q\"b\\s\/ \b\f\n\r\t \u0000 \u00e9 \u20AC \uffff"}})"},
      {"utf8_as_is", "{\"java\": {\"sha1\": \"caf\xC3\xA9 \xFF\xFE\"}}"},
      {"largest_integer", R"({"sequence": 18446744073709551615})"},
      {"beyond_64_bits", R"({"sequence": 18446744073709551616})"},
      {"int32_max", R"({"sequence": 2147483647})"},
      {"int32_max_plus_one", R"({"sequence": 2147483648})"},
      {"int64_max", R"({"sequence": 9223372036854775807})"},
      {"int64_max_plus_one", R"({"sequence": 9223372036854775808})"},
      {"lowest_int64", R"({"sequence": -9223372036854775808})"},
      {"below_int64", R"({"sequence": -9223372036854775809})"},
      {"negative_zero", R"({"sequence": -0})"},
      {"real", R"({"sequence": 7.0, "java": {"size": 1e2}})"},
      {"other_types", R"({"sequence": "7", "java": [1, {"sha1": "x"}]})"},
      {"section_not_object", R"({"java": "text", "sequence": true})"},
      {"duplicates_last_counts", R"({"java": {"sha1": "a"}, "java": {"sha1": "b", "sha1": "c"}})"},
      {"null_root", "null"},
      {"array_root", "[1, 2]"},
      {"string_root", R"("text")"},
      {"spaces_around", " \t\r\n{\"sequence\" : 3 }\n "},
      {"deep_unread", "{\"x\": " + std::string(60, '[') + std::string(60, ']') + "}"},
  };
  const Wanted wanted = javaAndSequence();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ManifestJson::Value> fast = ManifestJson::parse(c.body, wanted);
    // ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(fast.has_value());
    const Json::Value slow = byJsoncpp(c.body);
    ASSERT_EQ(fast->type(), slow.type());
    for (const char* key : {"sequence", "java"}) {
      SCOPED_TRACE(key);
      const ManifestJson::Value* f = fast->find(key, key + std::strlen(key));
      // jsoncpp's find may be called on an object only, so an array or string root counts as
      // having no member. The fast value is asked regardless and has to answer null by itself.
      const Json::Value* s = slow.isObject() ? slow.find(key, key + std::strlen(key)) : nullptr;
      // Both must have the member or both must lack it; after this, testing one pointer is enough.
      ASSERT_EQ(f == nullptr, s == nullptr);
      if (!f) continue;
      expectSame(*f, *s);
      if (!s->isObject()) continue;
      for (const char* inner : {"sha1", "size"}) {
        SCOPED_TRACE(inner);
        const ManifestJson::Value* fi = f->find(inner, inner + std::strlen(inner));
        const Json::Value* si = s->find(inner, inner + std::strlen(inner));
        ASSERT_EQ(fi == nullptr, si == nullptr);
        if (fi) expectSame(*fi, *si);
      }
    }
  }
}

// What is not plain JSON of certain meaning is left to jsoncpp, whatever
// jsoncpp then makes of it (some it reads, some it refuses).
TEST(ManifestJsonTest, LeavesAnythingElseToJsoncpp) {
  // Rows that use notes or x put the fault in a member nobody asked for, so skipping a value must
  // not skip its checks. Some rows mark a limit: 41 digits are too many although the 20 of
  // beyond_64_bits are read, and 65 nested arrays are too deep although 61 levels pass.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"comment", "{\"sequence\": 1} // note"},
      {"block_comment", "{/* c */ \"sequence\": 1}"},
      {"bytes_after_root", "{\"sequence\": 1} x"},
      {"second_root", "{} {}"},
      {"trailing_comma_object", "{\"sequence\": 1,}"},
      {"trailing_comma_array", "{\"x\": [1,]}"},
      {"raw_tab_in_string", "{\"java\": {\"sha1\": \"a\tb\"}}"},
      {"raw_newline_in_unread_string", "{\"notes\": \"a\nb\"}"},
      {"unknown_escape", R"({"notes": "\q"})"},
      {"surrogate_pair", R"({"notes": "\ud83d\ude00"})"},
      {"lone_low_surrogate", R"({"notes": "\udc00"})"},
      {"short_unicode_escape", R"({"notes": "\u12"})"},
      {"leading_zero", R"({"sequence": 07})"},
      {"plus_sign", R"({"sequence": +7})"},
      {"bare_fraction", R"({"sequence": .5})"},
      {"no_fraction_digits", R"({"sequence": 5.})"},
      {"long_exponent", R"({"sequence": 1e400})"},
      {"long_number", "{\"sequence\": " + std::string(41, '1') + "}"},
      {"too_deep", std::string(65, '[') + std::string(65, ']')},
      {"cut", "{\"sequence\": 1"},
      {"empty", ""},
      {"only_spaces", "  "},
      {"bare_word", "{\"sequence\": nul}"},
      {"unquoted_key", "{sequence: 1}"},
  };
  const Wanted wanted = javaAndSequence();
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ManifestJson::parse(body, wanted).has_value());
  }
}

// Members not asked for are checked but not kept.
TEST(ManifestJsonTest, KeepsOnlyTheMembersAskedFor) {
  // The sha1 inside other has the value "no", so a reader that matched names without regard to
  // their place in the tree would be caught by the last check.
  const std::string body =
      R"({"notes": "long", "java": {"sha1": "j", "other": {"sha1": "no"}}, "sequence": 4})";
  std::optional<ManifestJson::Value> root = ManifestJson::parse(body, javaAndSequence());
  ASSERT_TRUE(root.has_value());
  const char notes[] = "notes";
  // find takes a begin and an end pointer; adding 5 stops before the array's closing zero byte.
  EXPECT_EQ(root->find(notes, notes + 5), nullptr);
  const char java[] = "java";
  const ManifestJson::Value* j = root->find(java, java + 4);
  ASSERT_NE(j, nullptr);
  const char other[] = "other";
  EXPECT_EQ(j->find(other, other + 5), nullptr);
  const char sha1[] = "sha1";
  ASSERT_NE(j->find(sha1, sha1 + 4), nullptr);
  EXPECT_EQ(j->find(sha1, sha1 + 4)->asString(), "j");
}

}  // namespace
