#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

class LauncherConfiguration;
class Platform;
class Settings;

// Reads a manifest document into a LauncherConfiguration. Needs no object
// and keeps no state; safe to call from several threads on different
// configurations. A document of plain JSON is read by ManifestJson's fast
// reader, which keeps only the members read here; any other by jsoncpp's
// reader (Json::Reader); both read alike.
//
// Document shapes: the root must be an object, or the single value null,
// which reads like an empty object; any other root (an array, a number, a
// string, a boolean) is not a manifest and the parse answers false. Inside,
// a container ("java", "lzma", the platform section, the width and runtime
// entries) that is not an object counts as absent. A value read as text
// gives a string's characters unchanged, "true" or "false" for a boolean,
// and "" for null, an absent key, or any other type (a number, an array or
// an object). Documents too deeply nested for the reader are rejected (the
// parse answers false); nothing throws. A value read as a number gives a
// JSON integer above zero unchanged and 0 for anything else (absent, null,
// negative, fractional, text). Every member read that holds another type
// than the reader expects (a container that is no object, text that is a
// number, an array or an object, a number that is no number at all), but
// "sequence" and "expires", whose check names them itself, is noted in the
// configuration's manifestProblems, one line each naming the
// member's path and what it holds: "\"java\" is an array, not an object".
class JsonParser {
 public:
  JsonParser() = delete;

  // True when body is non-empty, parses as JSON and has a root as above;
  // then the "java" part and the platform section have been read into
  // config. False leaves config untouched.
  static bool parseLauncherConfiguration(const std::string& body, LauncherConfiguration& config,
                                         Settings& settings, const Platform& platform);
  // Reads the root "sequence" (a number as above) and "expires" (a string's
  // characters; another type gives its JSON text, "" when absent or null).
  static void readReleaseOrder(const Json::Value& root, LauncherConfiguration& config);
  // Reads the root "mirrors" (a list of http or https bases; what is no
  // address is left out and named in manifestProblems).
  static void readMirrorList(const Json::Value& root, LauncherConfiguration& config);
  // The root "sequence" of a manifest document (a number as above); 0 when
  // body is no manifest or has none.
  static uint64_t manifestSequence(const std::string& body);
  // An address a manifest's "mirrors" may name: http or https, a host, no
  // user, query, fragment, space or control character, at most 2048 bytes.
  static bool mirrorAddress(const std::string& url);
  // A JSON type as the messages about a member of the wrong type name it
  // ("an array", "a number", "null").
  static const char* typeName(Json::ValueType type);
  // Reads the launcher jar's digests, sizes and address from "java" and its
  // "lzma".
  static void readJavaLauncherConfiguration(const Json::Value& root, LauncherConfiguration& config);
  // Reads the native launcher (with "downloadsha256", "downloadsize" and its
  // package index, "index" with "url", "size", "sha256") and the
  // runtime (with "sha256", "size") for settings.x64 and
  // settings.useJdk from the member named by platform.getPlatformName().
  static void readPlatformConfiguration(const Json::Value& root, const Platform& platform,
                                        LauncherConfiguration& config, Settings& settings);
};
