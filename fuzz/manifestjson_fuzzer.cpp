// The launcher's fast manifest reader against jsoncpp's reader.
//
// The first byte sets the installation (platform, 64-bit or not, JDK or
// JRE), the rest is the manifest's body.
//
// Properties: a document the fast reader reads, jsoncpp's reader reads too
// (without an exception), and every member asked for has the same type and
// the same value in both, down to nested members of the keys "a" and "b";
// and the launcher's reading of the body (fast reader, or jsoncpp where it
// gives up) fills the configuration exactly as reading jsoncpp's document
// does: every value, sequence, expiry, release, rollout and problem line
// alike.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FuzzPlatform.h"
#include "FuzzSupport.h"
#include "config/JsonParser.h"
#include "config/LauncherConfiguration.h"
#include "config/ManifestJson.h"
#include "entry/Settings.h"
#include "files/LogFile.h"

namespace {

using World = fwfuzz::LauncherWorld;

// Every member the launcher reads on any installation, and "a" and "b"
// nested three deep under each object asked for.
ManifestJson::Wanted everything() {
  ManifestJson::Wanted root;
  root["sequence"];
  root["expires"];
  root["release"];
  for (const char* key : {"start", "hours"}) root["rollout"][key];
  root["mirrors"];
  for (const char* key : {"sha1", "sha256", "size"}) root["java"][key];
  for (const char* key : {"sha1", "sha256", "size", "url"}) root["java"]["lzma"][key];
  for (const char* os : {"osx", "windows"}) {
    for (const char* key : {"apphash", "applink", "downloadhash", "downloadsha256", "downloadsize"})
      root[os][key];
    for (const char* key : {"url", "size", "sha256"}) root[os]["index"][key];
    for (const char* width : {"64", "32"}) {
      for (const char* runtime : {"jre", "jdk"}) {
        for (const char* key : {"version", "url", "sha1", "sha256", "size"})
          root[os][width][runtime][key];
      }
    }
  }
  for (const char* a : {"a", "b"})
    for (const char* b : {"a", "b"})
      for (const char* c : {"a", "b"}) root[a][b][c];
  return root;
}

void compare(const ManifestJson::Value& fast, const Json::Value& slow,
             const ManifestJson::Wanted& wanted, const std::string& path) {
  fwfuzz::check(fast.type() == slow.type(), "the readers disagree on the type of " + path);
  switch (slow.type()) {
    case Json::stringValue:
    case Json::booleanValue:
      fwfuzz::check(fast.asString() == slow.asString(), "the readers disagree on " + path);
      break;
    case Json::intValue:
    case Json::uintValue:
      fwfuzz::check(fast.isUInt64() == slow.isUInt64(),
                    "the readers disagree on the sign of " + path);
      if (slow.isUInt64())
        fwfuzz::check(fast.asUInt64() == slow.asUInt64(), "the readers disagree on " + path);
      break;
    case Json::objectValue:
      for (std::size_t i = 0; i < wanted.names.size(); ++i) {
        const std::string& key = wanted.names[i];
        const ManifestJson::Wanted& inside = wanted.inside[i];
        const char* begin = key.data();
        const ManifestJson::Value* fastMember = fast.find(begin, begin + key.size());
        const Json::Value* slowMember = slow.find(begin, begin + key.size());
        fwfuzz::check((fastMember == nullptr) == (slowMember == nullptr),
                      "the readers disagree on whether " + path + "." + key + " is there");
        if (fastMember) compare(*fastMember, *slowMember, inside, path + "." + key);
      }
      break;
    case Json::arrayValue:
      // An asked array keeps its items (their types; a string's characters).
      fwfuzz::check(fast.size() == slow.size(), "the readers disagree on the length of " + path);
      for (Json::ArrayIndex i = 0; i < slow.size() && i < fast.size(); ++i)
        compare(fast[i], slow[i], ManifestJson::Wanted{}, path + "[" + std::to_string(i) + "]");
      break;
    default:
      break;
  }
}

std::vector<std::string> everythingOf(const LauncherConfiguration& c) {
  std::vector<std::string> values = {c.appHash,
                                     c.appLink,
                                     c.downloadHash,
                                     c.runtimeVersion,
                                     c.runtimeUrl,
                                     c.runtimeHash,
                                     c.launcherUrl,
                                     c.launcherLzmaHash,
                                     c.launcherHash,
                                     c.expires,
                                     c.downloadSha256,
                                     c.runtimeSha256,
                                     c.launcherLzmaSha256,
                                     c.launcherSha256,
                                     c.indexUrl,
                                     c.indexSha256,
                                     std::to_string(c.indexSize),
                                     c.release,
                                     c.rollout.present ? "rollout" : "no rollout",
                                     c.rollout.start,
                                     std::to_string(c.rollout.hours),
                                     c.rollout.problem};
  for (uint64_t n : {c.sequence, c.downloadSize, c.runtimeSize, c.launcherLzmaSize, c.launcherSize})
    values.push_back(std::to_string(n));
  values.insert(values.end(), c.mirrors.begin(), c.mirrors.end());
  values.insert(values.end(), c.manifestProblems.begin(), c.manifestProblems.end());
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return -1;
  static World world;
  static const ManifestJson::Wanted wanted = everything();
  Settings& settings = *world.settings;
  const uint8_t flags = data[0];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  world.platform.platformName = (flags & 1) ? "osx" : "windows";
  settings.x64 = (flags & 2) != 0;
  settings.useJdk = (flags & 4) != 0;

  Json::Value slow;
  bool slowRead = false;
  try {
    Json::Reader reader;
    slowRead = reader.parse(body, slow, true);
  } catch (const std::exception&) {
    slowRead = false;
  }
  if (std::optional<ManifestJson::Value> fast = ManifestJson::parse(body, wanted)) {
    fwfuzz::check(slowRead, "the fast reader read a document jsoncpp refuses");
    compare(*fast, slow, wanted, "root");
  }

  LogFile log(world.logPath, false, false);
  LauncherConfiguration launcher(&world.platform, settings, log, "");
  const bool read =
      JsonParser::parseLauncherConfiguration(body, launcher, settings, world.platform);
  LauncherConfiguration expected(&world.platform, settings, log, "");
  const bool expectedRead = !body.empty() && slowRead && (slow.isObject() || slow.isNull());
  if (expectedRead) {
    JsonParser::readReleaseOrder(slow, expected);
    JsonParser::readMirrorList(slow, expected);
    JsonParser::readJavaLauncherConfiguration(slow, expected);
    JsonParser::readPlatformConfiguration(slow, world.platform, expected, settings);
  }
  fwfuzz::check(read == expectedRead, "the launcher and jsoncpp disagree on whether it is read");
  fwfuzz::check(everythingOf(launcher) == everythingOf(expected),
                "the launcher's reading differs from jsoncpp's document");
  // The floor's sequence: an object's "sequence", 0 for any other root.
  fwfuzz::check(JsonParser::manifestSequence(body) == (expectedRead ? expected.sequence : 0),
                "the floor's sequence differs from jsoncpp's document");
  return 0;
}
