#include "config/JsonParser.h"

#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "config/LauncherConfiguration.h"
#include "config/ManifestJson.h"
#include "entry/Settings.h"
#include "platform/Platform.h"

namespace {

using Problems = std::vector<std::string>;

// The readers below read a document read by jsoncpp (Json::Value) or by the
// fast reader (ManifestJson::Value, which holds only the members they read)
// alike.

// A JSON value's type as a reader names it.
template <class Value>
const char* typeName(const Value& value) {
  return JsonParser::typeName(value.type());
}

// A member path as the log names it: "osx"."64"."jre".
std::string pathOf(const std::string& parent, const char* key) {
  return (parent.empty() ? "" : parent + ".") + "\"" + key + "\"";
}

// Notes that the member at path holds found where it should hold expected.
template <class Value>
void wrongType(Problems& problems, const std::string& path, const Value& found,
               const char* expected) {
  problems.push_back(path + " is " + typeName(found) + ", not " + expected);
}

// The member key of value when value is an object holding it; null
// otherwise. A reference into value (or to the shared null), never a copy:
// a section of a large document is not duplicated to read one member.
template <class Value>
const Value& member(const Value& value, const char* key) {
  if (!value.isObject()) return Value::nullSingleton();
  const Value* found = value.find(key, key + std::strlen(key));
  return found ? *found : Value::nullSingleton();
}

// The object member key of value, or null when it is absent or no object
// (noted in problems).
template <class Value>
const Value& section(const Value& value, const std::string& path, const char* key,
                     Problems& problems) {
  const Value& found = member(value, key);
  if (found.isObject()) return found;
  if (!found.isNull()) wrongType(problems, pathOf(path, key), found, "an object");
  return Value::nullSingleton();
}

// The member key of value read as text; fallback when it is absent or null.
// A number, an array or an object gives "" (noted in problems).
template <class Value>
std::string text(const Value& value, const std::string& path, const char* key, Problems& problems,
                 const std::string& fallback = "") {
  const Value& found = member(value, key);
  if (found.isNull()) return fallback;
  if (found.isString() || found.isBool()) return found.asString();
  wrongType(problems, pathOf(path, key), found, "a string");
  return "";
}

// The member key of value when it is a JSON integer above zero; 0 otherwise
// (a value that is no number at all is noted in problems).
template <class Value>
uint64_t count(const Value& value, const std::string& path, const char* key, Problems& problems) {
  const Value& found = member(value, key);
  if (!found.isNull() && !found.isNumeric())
    wrongType(problems, pathOf(path, key), found, "a number");
  if (found.type() != Json::intValue && found.type() != Json::uintValue) return 0;
  if (!found.isUInt64()) return 0;
  return found.asUInt64();
}

// The JSON text of a value as jsoncpp writes it.
std::string jsonText(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// The member key read as text; a member of another type (but null) gives its
// JSON text, so that a check of it can name what it found (and is noted in
// problems). Only jsoncpp's document has that text: readsFast leaves a
// document whose "expires" is of another type to jsoncpp.
template <class Value>
std::string literal(const Value& value, const std::string& path, const char* key,
                    Problems& problems) {
  const Value& found = member(value, key);
  if (found.isNull()) return "";
  if (found.isString()) return found.asString();
  wrongType(problems, pathOf(path, key), found, "a string");
  if constexpr (std::is_same_v<Value, Json::Value>) {
    return jsonText(found);
  } else {
    return found.asString();  // not reached, see above
  }
}

bool parseDocument(const std::string& body, Json::Value& root) {
  try {
    Json::Reader reader;
    return reader.parse(body, root, true);
  } catch (const std::exception&) {
    return false;  // the reader's nesting limit
  }
}

// The release's rollout: its members' types are noted in rollout.problem
// (not as manifest problems: a rollout that cannot be read holds the
// release back, see config::rolloutVerdict).
template <class Value>
void readRollout(const Value& root, config::RolloutValues& rollout) {
  const Value& found = member(root, "rollout");
  if (found.isNull()) return;
  rollout.present = true;
  if (!found.isObject()) {
    rollout.problem = std::string("\"rollout\" is ") + typeName(found) + ", not an object";
    return;
  }
  const Value& start = member(found, "start");
  const Value& hours = member(found, "hours");
  const bool whole = hours.type() == Json::intValue || hours.type() == Json::uintValue;
  if (start.isString()) rollout.start = start.asString();
  if (whole && hours.isUInt64()) rollout.hours = hours.asUInt64();
  if (!start.isString())
    rollout.problem = std::string("\"rollout\".\"start\" is ") + typeName(start) + ", not a string";
  else if (!whole)
    rollout.problem =
        std::string("\"rollout\".\"hours\" is ") + typeName(hours) + ", not a whole number";
  else if (!hours.isUInt64())
    rollout.problem = "\"rollout\".\"hours\" is below zero";
}

template <class Value>
void readOrder(const Value& root, LauncherConfiguration& config) {
  // Not noted: the signature check names a wrong "sequence" or "expires"
  // itself, and without one they are not used.
  Problems unused;
  config.sequence = count(root, "", "sequence", unused);
  config.expires = literal(root, "", "expires", unused);
  config.release = text(root, "", "release", config.manifestProblems);
  readRollout(root, config.rollout);
}

template <class Value>
void readJava(const Value& root, LauncherConfiguration& config) {
  Problems& problems = config.manifestProblems;
  const Value& java = section(root, "", "java", problems);
  const std::string at = pathOf("", "java");
  config.launcherHash = text(java, at, "sha1", problems);
  config.launcherSha256 = text(java, at, "sha256", problems);
  config.launcherSize = count(java, at, "size", problems);
  const Value& lzma = section(java, at, "lzma", problems);
  const std::string lzmaAt = pathOf(at, "lzma");
  config.launcherLzmaHash = text(lzma, lzmaAt, "sha1", problems);
  config.launcherLzmaSha256 = text(lzma, lzmaAt, "sha256", problems);
  config.launcherLzmaSize = count(lzma, lzmaAt, "size", problems);
  config.launcherUrl = text(lzma, lzmaAt, "url", problems);
}

template <class Value>
void readPlatform(const Value& root, const Platform& platform, LauncherConfiguration& config,
                  Settings& settings) {
  Problems& problems = config.manifestProblems;
  const std::string name = platform.getPlatformName();
  const Value& os = section(root, "", name.c_str(), problems);
  if (os.isNull()) return;
  const std::string at = pathOf("", name.c_str());
  config.appHash = text(os, at, "apphash", problems);
  config.appLink = text(os, at, "applink", problems);
  config.downloadHash = text(os, at, "downloadhash", problems, config.appHash);
  config.downloadSha256 = text(os, at, "downloadsha256", problems);
  config.downloadSize = count(os, at, "downloadsize", problems);
  const Value& index = section(os, at, "index", problems);
  const std::string indexAt = pathOf(at, "index");
  config.indexUrl = text(index, indexAt, "url", problems);
  config.indexSize = count(index, indexAt, "size", problems);
  config.indexSha256 = text(index, indexAt, "sha256", problems);
  const char* widthKey = settings.x64 ? "64" : "32";
  const char* runtimeKey = settings.useJdk ? "jdk" : "jre";
  const Value& width = section(os, at, widthKey, problems);
  const std::string widthAt = pathOf(at, widthKey);
  const Value& runtime = section(width, widthAt, runtimeKey, problems);
  const std::string runtimeAt = pathOf(widthAt, runtimeKey);
  config.runtimeVersion = text(runtime, runtimeAt, "version", problems);
  config.runtimeUrl = text(runtime, runtimeAt, "url", problems);
  config.runtimeHash = text(runtime, runtimeAt, "sha1", problems);
  config.runtimeSha256 = text(runtime, runtimeAt, "sha256", problems);
  config.runtimeSize = count(runtime, runtimeAt, "size", problems);
}

// What the launcher reads of a manifest, for the fast reader.
ManifestJson::Wanted launcherReads(const Platform& platform, const Settings& settings) {
  ManifestJson::Wanted root;
  root["sequence"];
  root["expires"];
  root["release"];
  for (const char* key : {"start", "hours"}) root["rollout"][key];
  root["mirrors"];
  ManifestJson::Wanted& java = root["java"];
  for (const char* key : {"sha1", "sha256", "size"}) java[key];
  for (const char* key : {"sha1", "sha256", "size", "url"}) java["lzma"][key];
  ManifestJson::Wanted& os = root[platform.getPlatformName()];
  for (const char* key : {"apphash", "applink", "downloadhash", "downloadsha256", "downloadsize"})
    os[key];
  for (const char* key : {"url", "size", "sha256"}) os["index"][key];
  ManifestJson::Wanted& runtime = os[settings.x64 ? "64" : "32"][settings.useJdk ? "jdk" : "jre"];
  for (const char* key : {"version", "url", "sha1", "sha256", "size"}) runtime[key];
  return root;
}

// The fast reader's document when it read body and what is read of it reads
// the same there as in jsoncpp's (an "expires" that is no string is named by
// its JSON text, which only jsoncpp's document gives).
std::optional<ManifestJson::Value> readsFast(const std::string& body,
                                             const ManifestJson::Wanted& wanted) {
  std::optional<ManifestJson::Value> root = ManifestJson::parse(body, wanted);
  if (!root) return std::nullopt;
  const ManifestJson::Value& expires = member(*root, "expires");
  if (!expires.isNull() && !expires.isString()) return std::nullopt;
  return root;
}

}  // namespace

bool JsonParser::mirrorAddress(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  const std::string name = url.substr(0, scheme);
  if (name != "http" && name != "https") return false;
  const std::size_t host = scheme + 3;
  if (host >= url.size() || url[host] == '/') return false;
  for (char c : url) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '?' || c == '#' || c == '@' || c == '\\') return false;
  }
  return url.size() <= 2048;
}

namespace {

// The root "mirrors": the bases of the servers that hold the same files,
// in order; an item that is no address is left out (noted in problems).
template <class Value>
void readMirrors(const Value& root, LauncherConfiguration& config) {
  Problems& problems = config.manifestProblems;
  const Value& mirrors = member(root, "mirrors");
  if (mirrors.isNull()) return;
  if (!mirrors.isArray()) return wrongType(problems, pathOf("", "mirrors"), mirrors, "an array");
  for (Json::ArrayIndex i = 0; i < mirrors.size() && i < LauncherConfiguration::kMaxMirrors; ++i) {
    const Value& item = mirrors[i];
    const std::string at = "\"mirrors\"[" + std::to_string(i) + "]";
    if (!item.isString()) {
      wrongType(problems, at, item, "a string");
    } else if (!JsonParser::mirrorAddress(item.asString())) {
      problems.push_back(at + " is no http or https address");
    } else {
      config.mirrors.push_back(item.asString());
    }
  }
  if (mirrors.size() > LauncherConfiguration::kMaxMirrors)
    problems.push_back("\"mirrors\" names more than " +
                       std::to_string(LauncherConfiguration::kMaxMirrors) + " servers");
}

template <class Value>
bool readRoot(const Value& root, LauncherConfiguration& config, Settings& settings,
              const Platform& platform) {
  if (!root.isObject() && !root.isNull()) return false;
  readOrder(root, config);
  readMirrors(root, config);
  readJava(root, config);
  readPlatform(root, platform, config, settings);
  return true;
}

}  // namespace

bool JsonParser::parseLauncherConfiguration(const std::string& body, LauncherConfiguration& config,
                                            Settings& settings, const Platform& platform) {
  if (body.empty()) return false;
  // Most manifests are plain JSON that the fast reader reads at a fraction
  // of jsoncpp's cost; jsoncpp reads the others.
  if (std::optional<ManifestJson::Value> root = readsFast(body, launcherReads(platform, settings)))
    return readRoot(*root, config, settings, platform);
  Json::Value root;
  if (!parseDocument(body, root)) return false;
  return readRoot(root, config, settings, platform);
}

const char* JsonParser::typeName(Json::ValueType type) {
  switch (type) {
    case Json::nullValue:
      return "null";
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      return "a number";
    case Json::stringValue:
      return "a string";
    case Json::booleanValue:
      return "a boolean";
    case Json::arrayValue:
      return "an array";
    case Json::objectValue:
      return "an object";
  }
  return "an unknown value";
}

uint64_t JsonParser::manifestSequence(const std::string& body) {
  Problems unused;  // the signature check names a wrong "sequence"
  ManifestJson::Wanted wanted;
  wanted["sequence"];
  if (std::optional<ManifestJson::Value> root = ManifestJson::parse(body, wanted))
    return count(*root, "", "sequence", unused);
  Json::Value root;
  if (body.empty() || !parseDocument(body, root)) return 0;
  return count(root, "", "sequence", unused);
}

void JsonParser::readJavaLauncherConfiguration(const Json::Value& root,
                                               LauncherConfiguration& config) {
  readJava(root, config);
}

void JsonParser::readReleaseOrder(const Json::Value& root, LauncherConfiguration& config) {
  readOrder(root, config);
}

void JsonParser::readMirrorList(const Json::Value& root, LauncherConfiguration& config) {
  readMirrors(root, config);
}

void JsonParser::readPlatformConfiguration(const Json::Value& root, const Platform& platform,
                                           LauncherConfiguration& config, Settings& settings) {
  readPlatform(root, platform, config, settings);
}
