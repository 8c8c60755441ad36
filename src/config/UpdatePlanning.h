#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/InstalledState.h"
#include "config/ReleaseRollout.h"
#include "config/UpdatePlan.h"

class LauncherConfiguration;

namespace config {

// The manifest's values the planning reads ("" and 0 for absent).
struct ManifestValues {
  bool valid = false;
  std::string appHash;
  std::string appLink;
  std::string downloadHash;
  std::string downloadSha256;
  std::uint64_t downloadSize = 0;
  std::string runtimeVersion;
  std::string runtimeUrl;
  std::string runtimeHash;
  std::string runtimeSha256;
  std::uint64_t runtimeSize = 0;
  std::string launcherUrl;
  std::string launcherLzmaHash;
  std::string launcherLzmaSha256;
  std::uint64_t launcherLzmaSize = 0;
  std::string launcherHash;
  std::string launcherSha256;
  std::uint64_t launcherSize = 0;
  // The native package's index ("osx"."index"), "" and 0 when absent.
  std::string indexUrl;
  std::uint64_t indexSize = 0;
  std::string indexSha256;
  // The manifest's mirror bases ("mirrors"), in order.
  std::vector<std::string> mirrors;
  // The release's name ("release") and its rollout.
  std::string release;
  RolloutValues rollout;
};

// The addresses of url on the mirrors: each base followed by url's path
// (and query), in the order of mirrors; none for an url without a path.
// "https://cdn.example/fw/r2.zip" on "https://m.example/backup" is
// "https://m.example/backup/fw/r2.zip".
std::vector<std::string> mirroredAddresses(const std::string& url,
                                           const std::vector<std::string>& mirrors);

// The values of a read manifest.
ManifestValues manifestValues(const LauncherConfiguration& config);

// One comparison of the manifest with the installed state: whether the item
// is outdated, and the log lines that say so.
struct Verdict {
  bool outdated = false;
  std::vector<std::string> lines;
};

// The native launcher's digest differs from the manifest's.
Verdict nativeLauncherVerdict(const std::string& manifestHash, const std::string& installedHash);
// Not macOS, and the manifest names a runtime other than the installed one.
Verdict runtimeVerdict(bool isOSX, const std::string& manifestVersion,
                       const std::string& installedVersion);
// The manifest names a jar digest other than the installed jar's.
Verdict jarVerdict(const std::string& manifestHash, const std::string& installedHash);

// The rollout's verdict on a valid manifest's release for installed, when
// installed has anything outdated (with the line): held back (reached
// false) when the rollout has not reached installed.rolloutShare at
// installed.now and the installed game can run without the manifest; a
// fresh installation (nothing to run) and one whose package must be
// installed again (no application digest, installedState with
// runtimeRepairDue on macOS) take the release at once, and the line says so. Reached and no line
// without a rollout or with nothing outdated. Pure.
RolloutVerdict rolloutGate(const ManifestValues& manifest, const InstalledState& installed);

// Plans the update of installed to manifest. A release the rollout holds
// back (rolloutGate) is planned as a current installation: nothing
// updated, the restart (nothing with endWhenCurrent). With a valid manifest: each
// outdated item (the runtime and the jar only on macOS or when the native
// launcher is current), then the restart, behind the installation check
// when anything was planned (nothing after a native launcher update that is
// not macOS); with endWhenCurrent and nothing outdated, nothing. Without
// one: the restart when the installed game can run (nothing with
// endWhenCurrent), the download failure message otherwise. Pure: reads its
// arguments only.
UpdatePlan planUpdate(const ManifestValues& manifest, const InstalledState& installed,
                      bool endWhenCurrent);

}  // namespace config
