// The manifest reader and the update decisions drawn from what it read.
//
// The first byte sets the installation (64-bit or not, JDK or JRE, macOS or
// not, which installed values match), the rest is the manifest's body.
//
// Properties: a body that is refused leaves every value ""; reading the
// same body twice gives the same values; each decision answers what its
// contract states for the values read and the installed state, and
// needsUpdate() is their first true unless the release's rollout holds it
// back (or, on a refused body, whether the launcher can run without a
// manifest). The publisher's tool reads the same
// body without an exception: its shape check, and on a manifest that passes
// it the reads its commands make; verify's member lookups on any shape; and
// every member the launcher noted as of the wrong type fails the tool's
// shape check too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include <exception>

#include "FuzzPlatform.h"
#include "FuzzSupport.h"
#include "config/InstalledState.h"
#include "config/JsonParser.h"
#include "config/LauncherConfiguration.h"
#include "config/UpdatePlanning.h"
#include "entry/Settings.h"
#include "files/LogFile.h"
#include "tools/publish/ManifestShape.h"

namespace {

using World = fwfuzz::LauncherWorld;

std::vector<std::string> valuesOf(const LauncherConfiguration& c) {
  return {c.appHash,     c.appLink,     c.downloadHash,     c.runtimeVersion, c.runtimeUrl,
          c.runtimeHash, c.launcherUrl, c.launcherLzmaHash, c.launcherHash};
}

// The reads of fernwatch-publish: verify's lookups on any document, and the
// reads of a previous release (build, bundle) once the shape check passed
// it. The shape check's verdict.
std::string readAsThePublisherDoes(const std::string& body) {
  Json::Value root;
  try {
    if (!Json::Reader().parse(body, root, true)) return "not JSON";
  } catch (const std::exception&) {
    return "too deep";
  }
  std::string shape;
  try {
    using ManifestShape::memberAt;
    for (auto path : {std::initializer_list<const char*>{"java", "lzma", "size"},
                      {"java", "sha256"},
                      {"osx", "downloadsize"},
                      {"osx", "64", "jre", "size"},
                      {"sequence"},
                      {"expires"}})
      memberAt(root, path).isNull();
    shape = ManifestShape::problem(root);
    if (shape.empty()) {
      const Json::Value& manifest = root;
      const Json::Value& osx = manifest["osx"];
      std::string read =
          osx["applink"].asString() + osx["apphash"].asString() + osx["downloadhash"].asString() +
          osx["64"]["jre"]["version"].asString() + manifest["java"]["sha1"].asString() +
          manifest["java"]["lzma"]["url"].asString() + manifest["java"]["lzma"]["sha1"].asString();
      const Json::Value& sequence = manifest["sequence"];
      if (sequence.isIntegral()) sequence.asInt64();
      (void)read;
    }
  } catch (const std::exception& e) {
    fwfuzz::check(false, std::string("the publisher's reads threw: ") + e.what());
  }
  return shape;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return -1;
  static World world;
  Settings& settings = *world.settings;
  const uint8_t flags = data[0];
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);

  world.platform.osx = (flags & 1) != 0;
  world.platform.platformName = (flags & 1) ? "osx" : "windows";
  settings.x64 = (flags & 2) != 0;
  settings.useJdk = (flags & 4) != 0;
  // Installed values that a manifest can match ("a1", "jre1", "jar1") or
  // that are missing.
  settings.applicationHash = (flags & 8) ? "a1" : "";
  settings.javaVersion = (flags & 16) ? "jre1" : "";
  settings.javaLauncherHash = (flags & 32) ? "jar1" : "";

  LogFile log(world.logPath, false, (flags & 64) != 0);
  LauncherConfiguration config(&world.platform, settings, log, "");
  fwfuzz::check(!config.valid, "an empty body made a valid configuration");
  bool read = JsonParser::parseLauncherConfiguration(body, config, settings, world.platform);
  config.valid = read;
  std::vector<std::string> values = valuesOf(config);
  if (!read) {
    for (const std::string& v : values) fwfuzz::check(v.empty(), "a refused body set " + v);
  }

  LauncherConfiguration again(&world.platform, settings, log, body);
  fwfuzz::check(again.valid == read, "the constructor and the reader disagree on validity");
  fwfuzz::check(valuesOf(again) == values, "the same body read twice gave different values");

  bool native = config.shouldUpdateNativeLauncher();
  fwfuzz::check(native == (settings.applicationHash != config.appHash), "native decision");
  bool runtime = config.shouldUpdateJavaRuntime();
  fwfuzz::check(runtime == (!world.platform.osx && !config.runtimeVersion.empty() &&
                            config.runtimeVersion != settings.javaVersion),
                "runtime decision");
  bool launcher = config.shouldUpdateJavaLauncher();
  fwfuzz::check(launcher == (!config.launcherHash.empty() &&
                             config.launcherHash != settings.javaLauncherHash),
                "launcher decision");
  bool offline = config.canRunWithoutConfig();
  fwfuzz::check(offline == (!settings.javaLauncherHash.empty() && !settings.javaVersion.empty()),
                "run-without-manifest decision");
  // A release whose rollout has not reached this installation (its share,
  // kept in the data folder, at the time) needs no update while the
  // installed game can run; the time is read on both sides of the call, and
  // at a second's turn that changes the verdict either answer holds.
  auto rolloutReached = [&] {
    config::InstalledState installed = config::installedState(settings, world.platform, false);
    config::readRolloutPlace(installed, config.rollout, world.platform.getAppDataFolder(), nullptr);
    return config::rolloutGate(config::manifestValues(config), installed).reached;
  };
  const bool reachedBefore = rolloutReached();
  bool needs = config.needsUpdate();
  const bool reachedAfter = rolloutReached();
  const bool outdated = read ? (native || runtime || launcher) : offline;
  if (reachedBefore == reachedAfter)
    fwfuzz::check(needs == (outdated && (!read || reachedBefore)), "needsUpdate");
  else
    fwfuzz::check(!needs || outdated, "needsUpdate");

  fwfuzz::check(config.manifestProblems == again.manifestProblems,
                "the same body read twice noted different members");
  std::string shape = readAsThePublisherDoes(body);
  if (read && world.platform.osx && settings.x64 && !settings.useJdk)
    fwfuzz::check(
        config.manifestProblems.empty() || !shape.empty(),
        "the launcher noted " +
            (config.manifestProblems.empty() ? std::string() : config.manifestProblems.front()) +
            " but the publisher's shape check passed it");
  return 0;
}
