#pragma once

#include <json/json.h>

#include <string>

class LauncherConfiguration;
class Platform;
class Settings;

// Reads a manifest document into a LauncherConfiguration. Needs no object
// and keeps no state; safe to call from several threads on different
// configurations.
//
// Document shapes: the root must be an object, or the single value null,
// which reads like an empty object; any other root (an array, a number, a
// string, a boolean) is not a manifest and the parse answers false. Inside,
// a container ("java", "lzma", the platform section, the width and runtime
// entries) that is not an object counts as absent. A value read as text
// gives a string's characters unchanged, "true" or "false" for a boolean,
// and "" for null, an absent key, or any other type (a number, an array or
// an object). Documents too deeply nested for the reader are rejected (the
// parse answers false); nothing throws.
class JsonParser {
 public:
  JsonParser() = delete;

  // True when body is non-empty, parses as JSON and has a root as above;
  // then the "java" part and the platform section have been read into
  // config. False leaves config untouched.
  static bool parseLauncherConfiguration(const std::string& body, LauncherConfiguration& config,
                                         Settings& settings, const Platform& platform);
  // Reads the launcher jar's hash, packed hash and address from "java".
  static void readJavaLauncherConfiguration(Json::Value root, LauncherConfiguration& config);
  // Reads the native launcher and the runtime for settings.x64 and
  // settings.useJdk from the member named by platform.getPlatformName().
  static void readPlatformConfiguration(Json::Value root, const Platform& platform,
                                        LauncherConfiguration& config, Settings& settings);
};
