/*
 * Obtains the launcher manifest during construction, accepts or refuses it, and afterwards answers
 * whether installed parts are out of date. load walks the addresses in the setting, loadFrom gets
 * and checks one document, and read has it parsed into the public members; the first address that
 * leaves valid true ends the walk. With trusted keys the signature is checked before parsing, but
 * the sequence and expiry only after it, so forget must undo a read that is then refused. The
 * update questions compare those members with the settings or a given installed state and log each
 * verdict they reach.
 */
#include "config/LauncherConfiguration.h"

#include <chrono>
#include <utility>
#include <vector>

#include "config/JsonParser.h"
#include "config/ManifestFetch.h"
#include "config/ManifestHandover.h"
#include "config/ManifestSequenceStore.h"
#include "config/ManifestSource.h"
#include "config/ManifestTrust.h"
#include "config/UpdatePlanning.h"
#include "entry/Settings.h"
#include "files/LogFile.h"
#include "platform/Platform.h"
#include "signing/TrustedKeys.h"

namespace {

using Fetched = ManifestFetch::Result;

// The line for a manifest that could not be had: "Failed to download
// config file", with its cause and address when the fetch named one.
std::string fetchFailureLine(const std::string& problem, const std::string& url) {
  std::string line = "Failed to download config file";
  // With the problem "HTTP 404 Not Found" the line ends in ": HTTP 404 Not Found (" followed by
  // the address and ")"; without a problem the address is left out too.
  if (!problem.empty()) line += ": " + problem + " (" + url + ")";
  return line;
}

}  // namespace

LauncherConfiguration::LauncherConfiguration(Platform* platform, Settings& settings, LogFile& log)
    : LauncherConfiguration(platform, settings, log, signing::compiledTrustedKeys()) {}

LauncherConfiguration::LauncherConfiguration(Platform* platform, Settings& settings, LogFile& log,
                                             const std::vector<std::string>& trustedKeys)
    : LauncherConfiguration(platform, settings, log, config::httpManifestSource(), trustedKeys) {}

LauncherConfiguration::LauncherConfiguration(Platform* platform, Settings& settings, LogFile& log,
                                             const config::ManifestSource& source)
    : LauncherConfiguration(platform, settings, log, source, signing::compiledTrustedKeys()) {}

LauncherConfiguration::LauncherConfiguration(Platform* platform, Settings& settings, LogFile& log,
                                             const config::ManifestSource& source,
                                             const std::vector<std::string>& trustedKeys)
    : valid(false), log(log), settings(settings), platform(platform) {
  load(source, ManifestTrust(trustedKeys));
}

LauncherConfiguration::LauncherConfiguration(Platform* platform, Settings& settings, LogFile& log,
                                             const std::string& manifestBody)
    : valid(false), log(log), settings(settings), platform(platform) {
  read(manifestBody);
}

std::vector<std::string> LauncherConfiguration::manifestAddresses(const std::string& setting) {
  std::vector<std::string> urls;
  std::string url;
  // The added space ends the last word, so it is pushed inside the loop like the others. "one
  // two" gives "one" and "two": the second of two adjacent separators finds url empty and adds
  // nothing.
  for (char c : setting + " ") {
    if (c != ' ' && c != '\t' && c != '\n') {
      url += c;
    } else if (!url.empty()) {
      urls.push_back(url);
      url.clear();
    }
  }
  // The list is never empty, so load makes at least one attempt and a blank setting still goes
  // through loadFrom and its log lines.
  if (urls.empty()) urls.push_back("");
  return urls;
}

void LauncherConfiguration::load(const config::ManifestSource& source, const ManifestTrust& trust) {
  const std::vector<std::string> urls = manifestAddresses(settings.manifestUrl);
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (i > 0) {
      // The previous address may have left members or a handed-on mark behind; both are reset so
      // that wasHandedOn and the members describe only the address tried next.
      forget();
      mHandedOn = false;
      mFetchProblem.clear();
      log << "Trying the next manifest address" << std::endl;
    }
    loadFrom(urls[i], source, trust, i == 0);
    if (valid) return;
  }
}

void LauncherConfiguration::loadFrom(const std::string& url, const config::ManifestSource& source,
                                     const ManifestTrust& trust, bool first) {
  // Three tries when the settings name no Java version, otherwise one.
  int tries = settings.javaVersion.empty() ? 3 : 1;
  mUrl = url;
  log << "LauncherConfiguration from: " << url << std::endl;
  Fetched manifest;
  Fetched signature;
  // A manifest handed on is keyed by the whole setting (every address).
  if (first && ManifestHandover::take(platform->getAppDataFolder(), settings.manifestUrl,
                                      manifest.body, signature.body, &log)) {
    // The program that started this one (the launcher before an update,
    // the updater after it) has just accepted this document; it is checked
    // again below exactly like a download.
    log << "Manifest handed on by the program that started this one" << std::endl;
    // No request was made for this signature, so having text stands in for having been answered.
    // Without text, the check below gets "" as the signature.
    signature.answered = !signature.body.empty();
    mHandedOn = true;
  } else {
    // The last argument tells the source whether a signature is wanted as well; without keys none
    // is needed.
    config::ManifestAnswer answer = source.fetch(url, tries, trust.checksSignatures());
    manifest = std::move(answer.manifest);
    signature = std::move(answer.signature);
    // A body that came with an error (a server's 404 page) is still read,
    // and when it is no manifest the error is its cause.
    mFetchProblem =
        manifest.problem.empty() && manifest.body.empty() ? "empty document" : manifest.problem;
  }
  if (manifest.tooLarge) {
    log << "Manifest too large: more than " << config::kManifestLimit << " bytes" << std::endl;
    return;
  }
  // An empty body takes this path even when signatures are checked: there is nothing to verify,
  // and read logs the failed download and leaves valid false.
  if (!trust.checksSignatures() || manifest.body.empty()) {
    read(manifest.body);
    if (valid) mAcceptedBody = std::move(manifest.body);
    return;
  }
  std::string signer;
  // An unanswered signature request counts as an empty signature, so the text of an error page is
  // not passed on as one.
  std::string refusal =
      signature.tooLarge
          ? "Manifest signature: too large"
          : trust.refuseSignature(manifest.body, signature.answered ? signature.body : "", &signer);
  if (!refusal.empty()) {
    // The download error is logged before the refusal because it may be the cause: an error page
    // served in place of the manifest reaches this point as an ordinary body.
    if (!mFetchProblem.empty()) log << fetchFailureLine(mFetchProblem, url) << std::endl;
    log << refusal << std::endl;
    return;
  }
  // Parsing has to come between the two checks: it must not see a body whose signature was
  // refused, and refuseOrder needs the sequence and expires it fills in.
  read(manifest.body);
  if (!valid) return;
  ManifestSequenceStore store(platform->getAppDataFolder(), settings.appDir);
  ManifestTrust::Order order;
  refusal = trust.refuseOrder(manifest.body, signature.body, sequence, expires,
                              std::chrono::system_clock::now(), store, order);
  for (const std::string& note : order.notes) log << note << std::endl;
  if (!refusal.empty()) {
    log << refusal << std::endl;
    // read has already set valid and filled the members, so returning alone would leave a refused
    // manifest in use.
    forget();
    return;
  }
  log << "Manifest signed by " << signer << std::endl;
  // Moved only now, since refuseOrder still needed both texts. A non-empty mAcceptedBody is what
  // lets handOn make an offer.
  mAcceptedBody = std::move(manifest.body);
  mAcceptedSignature = std::move(signature.body);
  // A failed store is only logged; the manifest stays accepted for this run.
  if (order.storeFailed)
    log << "Manifest sequence: cannot store " << sequence << " in " << store.recordPath()
        << std::endl;
}

bool LauncherConfiguration::handOn() const {
  if (!valid || mAcceptedBody.empty()) return false;
  // Keyed by the whole setting, not by the address that succeeded, because loadFrom takes a
  // handed-on manifest under that same key.
  return ManifestHandover::offer(platform->getAppDataFolder(), settings.manifestUrl, mAcceptedBody,
                                 mAcceptedSignature);
}

void LauncherConfiguration::read(const std::string& body) {
  // mUrl is empty when the constructor was given a body directly; the setting then names the
  // address in the log.
  const std::string& url = mUrl.empty() ? settings.manifestUrl : mUrl;
  if (body.empty()) {
    log << fetchFailureLine(mFetchProblem, url) << std::endl;
    return;
  }
  valid = JsonParser::parseLauncherConfiguration(body, *this, settings, *platform);
  // A body that arrived with an error is used if it parses; the download error is logged only when
  // it does not.
  if (!valid && !mFetchProblem.empty()) log << fetchFailureLine(mFetchProblem, url) << std::endl;
  for (const std::string& problem : manifestProblems)
    log << "Manifest: " << problem << "; ignored" << std::endl;
}

void LauncherConfiguration::forget() {
  valid = false;
  // A manifest member added to the class must be cleared here too, or a refused manifest's value
  // can survive into the next address.
  for (std::string* text :
       {&appHash, &appLink, &downloadHash, &runtimeVersion, &runtimeUrl, &runtimeHash, &launcherUrl,
        &launcherLzmaHash, &launcherHash, &release, &expires, &downloadSha256, &runtimeSha256,
        &launcherLzmaSha256, &launcherSha256, &indexUrl, &indexSha256})
    text->clear();
  for (uint64_t* number :
       {&sequence, &downloadSize, &runtimeSize, &launcherLzmaSize, &launcherSize, &indexSize})
    *number = 0;
  rollout = config::RolloutValues{};
  mirrors.clear();
  manifestProblems.clear();
}
namespace {

bool written(LogFile& log, const config::Verdict& verdict) {
  // The lines are logged whether or not the part is outdated.
  for (const std::string& line : verdict.lines) log << line << std::endl;
  return verdict.outdated;
}

}  // namespace

bool LauncherConfiguration::shouldUpdateNativeLauncher() {
  return written(log, config::nativeLauncherVerdict(appHash, settings.applicationHash));
}

bool LauncherConfiguration::shouldUpdateJavaRuntime() {
  return written(log,
                 config::runtimeVerdict(platform->isOSX(), runtimeVersion, settings.javaVersion));
}

bool LauncherConfiguration::shouldUpdateJavaLauncher() {
  return written(log, config::jarVerdict(launcherHash, settings.javaLauncherHash));
}

bool LauncherConfiguration::canRunWithoutConfig() {
  return !settings.javaLauncherHash.empty() && !settings.javaVersion.empty();
}

bool LauncherConfiguration::needsUpdate() {
  return needsUpdate(config::installedState(settings, *platform, false));
}

bool LauncherConfiguration::needsUpdate(const config::InstalledState& installed) {
  if (!valid) return installed.canRunWithoutManifest();
  if (rollout.present) {
    // readRolloutPlace fills in a copy, as installed is const; the comparisons further down use
    // installed itself.
    config::InstalledState placed = installed;
    config::readRolloutPlace(placed, rollout, platform->getAppDataFolder(), &log);
    const config::RolloutVerdict verdict =
        config::rolloutGate(config::manifestValues(*this), placed);
    if (!verdict.line.empty()) log << verdict.line << std::endl;
    // Returning here skips the three comparisons, so their verdict lines are not logged either.
    if (!verdict.reached) return false;
  }
  // The first outdated part decides: when the native launcher differs, the runtime and jar are
  // neither compared nor logged.
  if (written(log, config::nativeLauncherVerdict(appHash, installed.applicationHash))) return true;
  if (written(log,
              config::runtimeVerdict(installed.isOSX, runtimeVersion, installed.runtimeVersion)))
    return true;
  return written(log, config::jarVerdict(launcherHash, installed.jarHash));
}
