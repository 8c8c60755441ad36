/*
 * Checks a parsed manifest against a table of member paths and expected JSON types, and offers a
 * lookup that tolerates other shapes. problem() settles that the root is an object, walks the
 * table in order and stops at the first mismatch, then looks at the items of the mirrors list. The
 * later steps lean on the earlier ones: the mirrors check indexes the root without testing it
 * again.
 */
#include "ManifestShape.h"

#include <initializer_list>
#include <string>

#include "config/JsonParser.h"
#include "config/LauncherConfiguration.h"

namespace {

enum class Kind { Object, Text, Number, List };

// The path only refers to its keys and does not own them. The entries of kMembers stay valid
// because they are initialised in braces in an array that lives for the process.
struct Member {
  std::initializer_list<const char*> path;
  Kind kind;
};

// Parents come before their members: a parent of the wrong type is named
// before anything inside it is looked at.
const Member kMembers[] = {
    {{"release"}, Kind::Text},
    {{"sequence"}, Kind::Number},
    {{"expires"}, Kind::Text},
    {{"rollout"}, Kind::Object},
    {{"rollout", "start"}, Kind::Text},
    {{"rollout", "hours"}, Kind::Number},
    {{"mirrors"}, Kind::List},
    {{"java"}, Kind::Object},
    {{"java", "sha1"}, Kind::Text},
    {{"java", "sha256"}, Kind::Text},
    {{"java", "size"}, Kind::Number},
    {{"java", "lzma"}, Kind::Object},
    {{"java", "lzma", "sha1"}, Kind::Text},
    {{"java", "lzma", "sha256"}, Kind::Text},
    {{"java", "lzma", "size"}, Kind::Number},
    {{"java", "lzma", "url"}, Kind::Text},
    {{"osx"}, Kind::Object},
    {{"osx", "apphash"}, Kind::Text},
    {{"osx", "applink"}, Kind::Text},
    {{"osx", "downloadhash"}, Kind::Text},
    {{"osx", "downloadsha256"}, Kind::Text},
    {{"osx", "downloadsize"}, Kind::Number},
    {{"osx", "index"}, Kind::Object},
    {{"osx", "index", "url"}, Kind::Text},
    {{"osx", "index", "size"}, Kind::Number},
    {{"osx", "index", "sha256"}, Kind::Text},
    {{"osx", "64"}, Kind::Object},
    {{"osx", "64", "jre"}, Kind::Object},
    {{"osx", "64", "jre", "version"}, Kind::Text},
    {{"osx", "64", "jre", "url"}, Kind::Text},
    {{"osx", "64", "jre", "sha1"}, Kind::Text},
    {{"osx", "64", "jre", "sha256"}, Kind::Text},
    {{"osx", "64", "jre", "size"}, Kind::Number},
};

const char* typeName(const Json::Value& value) { return JsonParser::typeName(value.type()); }

bool hasKind(const Json::Value& value, Kind kind) {
  switch (kind) {
    case Kind::Object:
      return value.isObject();
    case Kind::Text:
      return value.isString();
    case Kind::Number:
      // Fractions pass as well as whole numbers; the range of whole ones is checked in
      // memberProblem().
      return value.isNumeric();
    case Kind::List:
      return value.isArray();
  }
  return false;
}

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Object:
      return "an object";
    case Kind::Text:
      return "a string";
    case Kind::Number:
      return "a number";
    case Kind::List:
      return "an array";
  }
  return "";
}

// The problem of the one member, "" when it is absent, null or right.
std::string memberProblem(const Json::Value& root, const Member& member) {
  const Json::Value* at = &root;
  std::string path;
  for (const char* key : member.path) {
    if (!at->isObject()) return "";  // an absent or null parent
    // Indexing a const value adds nothing to it: a missing key yields a null, which ends the walk
    // at the next step or at the null test below.
    at = &(*at)[key];
    // Grows the name used in messages, for example "java"."lzma"."size", with each key in its own
    // quotes.
    path += (path.empty() ? "\"" : ".\"") + std::string(key) + "\"";
  }
  if (at->isNull()) return "";
  if (!hasKind(*at, member.kind))
    return path + " is " + typeName(*at) + ", not " + kindName(member.kind);
  // jsoncpp also holds unsigned 64-bit numbers, so 9223372036854775808 is integral without fitting
  // a signed one, and is refused here.
  if (member.kind == Kind::Number && at->isIntegral() && !at->isInt64())
    return path + " is " + at->asString() + ", larger than 9223372036854775807";
  return "";
}

// The problem of the "mirrors" list's items, as launchers read them: each
// an http or https address, at most as many as they read.
std::string mirrorsProblem(const Json::Value& root) {
  const Json::Value& mirrors = root["mirrors"];
  // A list of the wrong type was already reported through the table, so only an absent or null one
  // leaves here.
  if (!mirrors.isArray()) return "";
  if (mirrors.size() > LauncherConfiguration::kMaxMirrors)
    return "\"mirrors\" names more than " + std::to_string(LauncherConfiguration::kMaxMirrors) +
           " servers";
  for (Json::ArrayIndex i = 0; i < mirrors.size(); ++i) {
    const std::string at = "\"mirrors\"[" + std::to_string(i) + "]";
    // The type is tested before asString(), which throws for an array or an object.
    if (!mirrors[i].isString()) return at + " is " + typeName(mirrors[i]) + ", not a string";
    if (!JsonParser::mirrorAddress(mirrors[i].asString()))
      return at + " is no http or https address";
  }
  return "";
}

}  // namespace

std::string ManifestShape::problem(const Json::Value& root) {
  if (!root.isObject()) return std::string("the manifest is ") + typeName(root) + ", not an object";
  // The table's order decides which problem is named when there are several: an "osx" that is a
  // string is reported itself, not its members.
  for (const Member& member : kMembers) {
    std::string found = memberProblem(root, member);
    if (!found.empty()) return found;
  }
  return mirrorsProblem(root);
}

const Json::Value& ManifestShape::memberAt(const Json::Value& value,
                                           std::initializer_list<const char*> path) {
  // The answer is a reference, so the null it may refer to has to outlive the call.
  static const Json::Value kNull;
  const Json::Value* at = &value;
  for (const char* key : path) {
    // If "osx" is an array, the path {"osx", "64"} stops here with null instead of throwing. An
    // empty path answers value itself.
    if (!at->isObject()) return kNull;
    at = &(*at)[key];
  }
  return *at;
}
