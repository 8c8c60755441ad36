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
  readJavaLauncherConfiguration(root, config);
  readPlatformConfiguration(root, platform, config, settings);
  return true;
}

void JsonParser::readJavaLauncherConfiguration(Json::Value root, LauncherConfiguration& config) {
  Json::Value java = section(root, "java");
  config.launcherHash = text(java, "sha1");
  Json::Value lzma = section(java, "lzma");
  config.launcherLzmaHash = text(lzma, "sha1");
  config.launcherUrl = text(lzma, "url");
}

void JsonParser::readPlatformConfiguration(Json::Value root, const Platform& platform,
                                           LauncherConfiguration& config, Settings& settings) {
  Json::Value os = section(root, platform.getPlatformName().c_str());
  if (os.isNull()) return;
  config.appHash = text(os, "apphash");
  config.appLink = text(os, "applink");
  config.downloadHash = text(os, "downloadhash", config.appHash);
  Json::Value width = section(os, settings.x64 ? "64" : "32");
  Json::Value runtime = section(width, settings.useJdk ? "jdk" : "jre");
  config.runtimeVersion = text(runtime, "version");
  config.runtimeUrl = text(runtime, "url");
  config.runtimeHash = text(runtime, "sha1");
}
