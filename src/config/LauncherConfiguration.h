#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/InstalledState.h"
#include "config/ReleaseRollout.h"

class LogFile;
class ManifestTrust;
namespace config {
class ManifestSource;
}
class Platform;
class Settings;

// The launcher manifest of one run, read into plain strings, with the
// decisions drawn from comparing it with the installed state.
//
// The constructor downloads the manifest from the settings' manifestUrl
// (one address, or several separated by spaces, tried in order until one
// gives a manifest that is accepted: a server that is down, answers an
// error or serves a document that fails its signature or the sequence
// floor is passed over; the log names each address tried)
// (blocking the calling thread for the whole download) through its manifest
// source (config/ManifestSource: HTTP unless one is given) and reads it; it
// never throws: an empty answer or a document that is not a manifest leaves
// valid false, every string "" and every number 0. All data members are
// written only during construction and are public for the update planning
// to read. The body is read up to 1 MiB; a longer one counts as none.
//
// Signed mode: with trusted keys (those compiled in, see
// config/TrustedKeys.h, or a list given to the constructor) the signature
// is fetched from manifestUrl + ".minisig" (at most 4 KiB; on a second
// thread, at the same time as the manifest, joined before the constructor
// goes on) and the manifest
// is used only when ManifestTrust accepts it (signature, "sequence",
// "expires"; the last manifest accepted is kept in the data folder as the
// floor for the next one, beside the sequence the bundle in settings.appDir
// was installed with, see ManifestSequenceStore). A refused manifest counts as not downloaded
// (valid false, nothing read) and the log has one line naming the cause.
// With no key the manifest is used as downloaded.
//
// The log, the settings and the platform are borrowed: they must outlive
// the configuration. A configuration is used within one function by one
// thread and is never copied. The decisions read the settings as they are at
// the moment of the call and write their verdicts to the log on every call.
class LauncherConfiguration {
 public:
  // Downloads and checks against the compiled-in keys.
  LauncherConfiguration(Platform* platform, Settings& settings, LogFile& log);
  // Downloads and checks against trustedKeys (minisign public key lines);
  // an empty list checks nothing.
  LauncherConfiguration(Platform* platform, Settings& settings, LogFile& log,
                        const std::vector<std::string>& trustedKeys);
  // The same with the documents from source (borrowed for the constructor).
  LauncherConfiguration(Platform* platform, Settings& settings, LogFile& log,
                        const config::ManifestSource& source);
  LauncherConfiguration(Platform* platform, Settings& settings, LogFile& log,
                        const config::ManifestSource& source,
                        const std::vector<std::string>& trustedKeys);
  // The manifest addresses of the setting: a list separated by spaces
  // (tried in order until one gives a manifest that is accepted), or one.
  static std::vector<std::string> manifestAddresses(const std::string& setting);

  // Reads manifestBody as if it had been downloaded: no request is made and
  // no "from" line is logged, and no signature is checked. For callers that
  // already hold the document (and have checked it where needed).
  LauncherConfiguration(Platform* platform, Settings& settings, LogFile& log,
                        const std::string& manifestBody);
  ~LauncherConfiguration() = default;

  LauncherConfiguration(const LauncherConfiguration&) = delete;
  LauncherConfiguration& operator=(const LauncherConfiguration&) = delete;

  // The running executable's digest differs from appHash.
  bool shouldUpdateNativeLauncher();
  // Not macOS, and runtimeVersion is non-empty and differs from the
  // installed runtime's name.
  bool shouldUpdateJavaRuntime();
  // launcherHash is non-empty and differs from the installed jar's digest.
  bool shouldUpdateJavaLauncher();
  // A launcher jar and a private runtime are both installed. Logs nothing.
  bool canRunWithoutConfig();
  // On a valid configuration: any of the three updates, asked in the order
  // native launcher, runtime, jar, stopping at the first true. On an invalid
  // one: canRunWithoutConfig().
  bool needsUpdate();
  // The same against installed instead of the settings (for a start whose
  // recovery found the runtime damaged: config::installedState), with the
  // same log lines. A release whose rollout has not reached the
  // installation (config::rolloutVerdict, with installed's share and time)
  // needs no update while the installed game can run: the line says so.
  bool needsUpdate(const config::InstalledState& installed);

  // Offers the manifest this configuration downloaded and accepted to the
  // next program this process starts (see ManifestHandover): the launcher
  // the updater restarts, and the updater the launcher starts, then check it
  // instead of downloading it again. False, and nothing offered, when there
  // is nothing accepted or it cannot be written.
  bool handOn() const;
  // The manifest was not downloaded but handed on by the program that
  // started this one.
  bool wasHandedOn() const { return mHandedOn; }

  bool valid;
  std::string appHash;
  std::string appLink;
  std::string downloadHash;
  std::string runtimeVersion;
  std::string runtimeUrl;
  std::string runtimeHash;
  std::string launcherUrl;
  std::string launcherLzmaHash;
  std::string launcherHash;
  // Members a signed release carries; 0 or "" when absent. The numbers are
  // JSON integers (anything else reads as absent), the digests hex text.
  uint64_t sequence = 0;           // root "sequence", positive
  std::string release;             // root "release", the release's name
  config::RolloutValues rollout;   // root "rollout" (start, hours)
  std::string expires;             // root "expires", "2027-03-01T00:00:00Z"
  std::string downloadSha256;      // platform "downloadsha256"
  uint64_t downloadSize = 0;       // platform "downloadsize"
  std::string runtimeSha256;       // runtime entry "sha256"
  uint64_t runtimeSize = 0;        // runtime entry "size"
  std::string launcherLzmaSha256;  // "java"."lzma"."sha256"
  uint64_t launcherLzmaSize = 0;   // "java"."lzma"."size"
  std::string launcherSha256;      // "java"."sha256" (the unpacked jar)
  uint64_t launcherSize = 0;       // "java"."size"
  // The package index beside the native package (platform "index": "url",
  // "size", "sha256"), for an update that fetches only the changed files.
  std::string indexUrl;
  uint64_t indexSize = 0;
  std::string indexSha256;
  // The root "mirrors": bases of servers holding the same files under the
  // same paths, tried in order after an item's own address (at most
  // kMaxMirrors; items that are no http or https address are left out).
  static constexpr unsigned kMaxMirrors = 8;
  std::vector<std::string> mirrors;
  // The members read that held another type than expected (read as absent,
  // "" or 0), one line each: "\"java\" is an array, not an object". Each
  // is also logged when the document is read.
  std::vector<std::string> manifestProblems;
  LogFile& log;
  Settings& settings;
  Platform* platform;

 private:
  // Downloads from source, checks (when trust has keys) and reads the
  // manifest.
  void load(const config::ManifestSource& source, const ManifestTrust& trust);
  // One address of the manifest; first: the handed-on manifest is taken.
  void loadFrom(const std::string& url, const config::ManifestSource& source,
                const ManifestTrust& trust, bool first);
  void read(const std::string& body);
  // Empties every manifest member and clears valid.
  void forget();

  // The document and signature as received, kept once accepted.
  std::string mAcceptedBody;
  std::string mAcceptedSignature;
  bool mHandedOn = false;
  // The manifest address being read (one of the setting's).
  std::string mUrl;
  // Why the download of the manifest gave no document ("connection
  // refused", "HTTP 404 Not Found", ...); "" when none was made.
  std::string mFetchProblem;
};
