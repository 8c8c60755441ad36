#include "config/JsonParser.h"

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "config/LauncherConfiguration.h"
#include "entry/Settings.h"
#include "platform/Platform.h"

namespace {

using Problems = std::vector<std::string>;

// A JSON value's type as a reader names it.
const char* typeName(const Json::Value& value) {
  switch (value.type()) {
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

// A member path as the log names it: "osx"."64"."jre".
std::string pathOf(const std::string& parent, const char* key) {
  return (parent.empty() ? "" : parent + ".") + "\"" + key + "\"";
}

// Notes that the member at path holds found where it should hold expected.
void wrongType(Problems& problems, const std::string& path, const Json::Value& found,
               const char* expected) {
  problems.push_back(path + " is " + typeName(found) + ", not " + expected);
}

// The member key of value when value is an object holding it; null
// otherwise. A reference into value (or to the shared null), never a copy:
// a section of a large document is not duplicated to read one member.
const Json::Value& member(const Json::Value& value, const char* key) {
  if (!value.isObject()) return Json::Value::nullSingleton();
  const Json::Value* found = value.find(key, key + std::strlen(key));
  return found ? *found : Json::Value::nullSingleton();
}

// The object member key of value, or null when it is absent or no object
// (noted in problems).
const Json::Value& section(const Json::Value& value, const std::string& path, const char* key,
                           Problems& problems) {
  const Json::Value& found = member(value, key);
  if (found.isObject()) return found;
  if (!found.isNull()) wrongType(problems, pathOf(path, key), found, "an object");
  return Json::Value::nullSingleton();
}

// The member key of value read as text; fallback when it is absent or null.
// A number, an array or an object gives "" (noted in problems).
std::string text(const Json::Value& value, const std::string& path, const char* key,
                 Problems& problems, const std::string& fallback = "") {
  const Json::Value& found = member(value, key);
  if (found.isNull()) return fallback;
  if (found.isString() || found.isBool()) return found.asString();
  wrongType(problems, pathOf(path, key), found, "a string");
  return "";
}

// The member key of value when it is a JSON integer above zero; 0 otherwise
// (a value that is no number at all is noted in problems).
uint64_t count(const Json::Value& value, const std::string& path, const char* key,
               Problems& problems) {
  const Json::Value& found = member(value, key);
  if (!found.isNull() && !found.isNumeric())
    wrongType(problems, pathOf(path, key), found, "a number");
  if (found.type() != Json::intValue && found.type() != Json::uintValue) return 0;
  if (!found.isUInt64()) return 0;
  return found.asUInt64();
}

// The member key read as text; a member of another type (but null) gives its
// JSON text, so that a check of it can name what it found (and is noted in
// problems).
std::string literal(const Json::Value& value, const std::string& path, const char* key,
                    Problems& problems) {
  const Json::Value& found = member(value, key);
  if (found.isNull()) return "";
  if (found.isString()) return found.asString();
  wrongType(problems, pathOf(path, key), found, "a string");
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, found);
}

bool parseDocument(const std::string& body, Json::Value& root) {
  try {
    Json::Reader reader;
    return reader.parse(body, root, true);
  } catch (const std::exception&) {
    return false;  // the reader's nesting limit
  }
}

}  // namespace

bool JsonParser::parseLauncherConfiguration(const std::string& body, LauncherConfiguration& config,
                                            Settings& settings, const Platform& platform) {
  if (body.empty()) return false;
  Json::Value root;
  if (!parseDocument(body, root)) return false;
  if (!root.isObject() && !root.isNull()) return false;
  readReleaseOrder(root, config);
  readJavaLauncherConfiguration(root, config);
  readPlatformConfiguration(root, platform, config, settings);
  return true;
}

uint64_t JsonParser::manifestSequence(const std::string& body) {
  Json::Value root;
  if (body.empty() || !parseDocument(body, root)) return 0;
  Problems unused;  // the signature check names a wrong "sequence"
  return count(root, "", "sequence", unused);
}

void JsonParser::readJavaLauncherConfiguration(const Json::Value& root,
                                               LauncherConfiguration& config) {
  Problems& problems = config.manifestProblems;
  const Json::Value& java = section(root, "", "java", problems);
  const std::string at = pathOf("", "java");
  config.launcherHash = text(java, at, "sha1", problems);
  config.launcherSha256 = text(java, at, "sha256", problems);
  config.launcherSize = count(java, at, "size", problems);
  const Json::Value& lzma = section(java, at, "lzma", problems);
  const std::string lzmaAt = pathOf(at, "lzma");
  config.launcherLzmaHash = text(lzma, lzmaAt, "sha1", problems);
  config.launcherLzmaSha256 = text(lzma, lzmaAt, "sha256", problems);
  config.launcherLzmaSize = count(lzma, lzmaAt, "size", problems);
  config.launcherUrl = text(lzma, lzmaAt, "url", problems);
}

void JsonParser::readReleaseOrder(const Json::Value& root, LauncherConfiguration& config) {
  // Not noted: the signature check names a wrong "sequence" or "expires"
  // itself, and without one they are not used.
  Problems unused;
  config.sequence = count(root, "", "sequence", unused);
  config.expires = literal(root, "", "expires", unused);
}

void JsonParser::readPlatformConfiguration(const Json::Value& root, const Platform& platform,
                                           LauncherConfiguration& config, Settings& settings) {
  Problems& problems = config.manifestProblems;
  const std::string name = platform.getPlatformName();
  const Json::Value& os = section(root, "", name.c_str(), problems);
  if (os.isNull()) return;
  const std::string at = pathOf("", name.c_str());
  config.appHash = text(os, at, "apphash", problems);
  config.appLink = text(os, at, "applink", problems);
  config.downloadHash = text(os, at, "downloadhash", problems, config.appHash);
  config.downloadSha256 = text(os, at, "downloadsha256", problems);
  config.downloadSize = count(os, at, "downloadsize", problems);
  const char* widthKey = settings.x64 ? "64" : "32";
  const char* runtimeKey = settings.useJdk ? "jdk" : "jre";
  const Json::Value& width = section(os, at, widthKey, problems);
  const std::string widthAt = pathOf(at, widthKey);
  const Json::Value& runtime = section(width, widthAt, runtimeKey, problems);
  const std::string runtimeAt = pathOf(widthAt, runtimeKey);
  config.runtimeVersion = text(runtime, runtimeAt, "version", problems);
  config.runtimeUrl = text(runtime, runtimeAt, "url", problems);
  config.runtimeHash = text(runtime, runtimeAt, "sha1", problems);
  config.runtimeSha256 = text(runtime, runtimeAt, "sha256", problems);
  config.runtimeSize = count(runtime, runtimeAt, "size", problems);
}
