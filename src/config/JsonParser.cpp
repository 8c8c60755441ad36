#include "config/JsonParser.h"

#include <exception>

#include "config/LauncherConfiguration.h"
#include "entry/Settings.h"
#include "platform/Platform.h"

namespace {

// The member key of value when value is an object holding it; null
// otherwise.
Json::Value member(const Json::Value& value, const char* key) {
  if (!value.isObject()) return Json::Value();
  return value.get(key, Json::Value());
}

// The object member key of value, or null when it is absent or no object.
Json::Value section(const Json::Value& value, const char* key) {
  Json::Value found = member(value, key);
  return found.isObject() ? found : Json::Value();
}

// The member key of value read as text; fallback when it is absent or null.
std::string text(const Json::Value& value, const char* key, const std::string& fallback = "") {
  Json::Value found = member(value, key);
  if (found.isNull()) return fallback;
  if (found.isString() || found.isBool()) return found.asString();
  return "";
}

// The member key of value when it is a JSON integer above zero; 0 otherwise.
uint64_t count(const Json::Value& value, const char* key) {
  Json::Value found = member(value, key);
  if (found.type() != Json::intValue && found.type() != Json::uintValue) return 0;
  if (!found.isUInt64()) return 0;
  return found.asUInt64();
}

// The member key read as text; a member of another type (but null) gives its
// JSON text, so that a check of it can name what it found.
std::string literal(const Json::Value& value, const char* key) {
  Json::Value found = member(value, key);
  if (found.isNull()) return "";
  if (found.isString()) return found.asString();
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
  return count(root, "sequence");
}

void JsonParser::readJavaLauncherConfiguration(Json::Value root, LauncherConfiguration& config) {
  Json::Value java = section(root, "java");
  config.launcherHash = text(java, "sha1");
  config.launcherSha256 = text(java, "sha256");
  config.launcherSize = count(java, "size");
  Json::Value lzma = section(java, "lzma");
  config.launcherLzmaHash = text(lzma, "sha1");
  config.launcherLzmaSha256 = text(lzma, "sha256");
  config.launcherLzmaSize = count(lzma, "size");
  config.launcherUrl = text(lzma, "url");
}

void JsonParser::readReleaseOrder(Json::Value root, LauncherConfiguration& config) {
  config.sequence = count(root, "sequence");
  config.expires = literal(root, "expires");
}

void JsonParser::readPlatformConfiguration(Json::Value root, const Platform& platform,
                                           LauncherConfiguration& config, Settings& settings) {
  Json::Value os = section(root, platform.getPlatformName().c_str());
  if (os.isNull()) return;
  config.appHash = text(os, "apphash");
  config.appLink = text(os, "applink");
  config.downloadHash = text(os, "downloadhash", config.appHash);
  config.downloadSha256 = text(os, "downloadsha256");
  config.downloadSize = count(os, "downloadsize");
  Json::Value width = section(os, settings.x64 ? "64" : "32");
  Json::Value runtime = section(width, settings.useJdk ? "jdk" : "jre");
  config.runtimeVersion = text(runtime, "version");
  config.runtimeUrl = text(runtime, "url");
  config.runtimeHash = text(runtime, "sha1");
  config.runtimeSha256 = text(runtime, "sha256");
  config.runtimeSize = count(runtime, "size");
}
