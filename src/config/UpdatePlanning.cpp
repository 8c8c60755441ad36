#include "config/UpdatePlanning.h"

#include <utility>

#include "config/LauncherConfiguration.h"
#include "files/File.h"
#include "install/InstallPaths.h"

namespace config {

namespace {

const int kDownloadTries = 3;

// The message of an item whose kind is not installed yet is the fatal
// "download" text (nothing could run in its place), else the "update" text.
PlannedMessage failureOf(bool nothingInstalled, const std::string& downloadText,
                         const std::string& updateText) {
  return nothingInstalled ? PlannedMessage{downloadText, true} : PlannedMessage{updateText, false};
}

void append(std::vector<std::string>& lines, const Verdict& verdict) {
  lines.insert(lines.end(), verdict.lines.begin(), verdict.lines.end());
}

// A download of the manifest's item at url into destination with its
// digests and size, whose install unpacks unpackBytes below unpackFolder
// (the free-space check's floor).
tasks::DownloadOptions downloadOf(const std::string& url, const std::string& destination,
                                  const std::string& displayText, const std::string& sha1,
                                  const std::string& sha256, uint64_t size,
                                  const std::string& unpackFolder, uint64_t unpackBytes) {
  tasks::DownloadOptions download;
  download.url = url;
  download.destination = destination;
  download.displayText = displayText;
  download.tries = kDownloadTries;
  download.sha1 = sha1;
  download.sha256 = sha256;
  download.size = size;
  download.unpackFolder = unpackFolder;
  download.unpackBytes = unpackBytes;
  return download;
}

// download with the addresses of its file on the manifest's mirrors.
tasks::DownloadOptions mirrored(tasks::DownloadOptions download, const ManifestValues& manifest) {
  download.mirrors = mirroredAddresses(download.url, manifest.mirrors);
  return download;
}

// The native launcher package. Its download unpacks the ZIP into the
// package's staging place while it arrives, on macOS. A ZIP item is taken to
// unpack to its packed size for the check of the free space: deflate makes
// no input larger than a few bytes per block, so the entries hold at least
// that, and a check with this floor never refuses an update that would fit;
// what an archive unpacks beyond it is bounded by the unpack's own check of
// the free space and by the writes, which end on a full disk.
PlannedItem nativePackage(const ManifestValues& manifest, const InstalledState& installed) {
  PlannedItem item;
  item.kind = ItemKind::NativePackage;
  item.download = mirrored(
      downloadOf(manifest.appLink, installpaths::packageDownload(installed.tmpDir),
                 installed.isOSX ? "Downloading application" : "Downloading native launcher",
                 manifest.downloadHash, manifest.downloadSha256, manifest.downloadSize,
                 installed.packageStaged, manifest.downloadSize),
      manifest);
  tasks::DownloadOptions& download = item.download;
  if (installed.isOSX) {
    download.stream = tasks::StreamUnpack::PackageZip;
    download.streamStaging = installed.packageStaging;
    // An index is used only with the size and digest that hold it to the
    // manifest; without them the package downloads whole, as it always did.
    if (!manifest.indexUrl.empty() && manifest.indexSize > 0 && !manifest.indexSha256.empty())
      item.packageIndex = {manifest.indexUrl, manifest.indexSize, manifest.indexSha256};
    if (!item.packageIndex.url.empty() && !installed.appDir.empty()) {
      download.indexUrl = item.packageIndex.url;
      download.indexSize = item.packageIndex.size;
      download.indexSha256 = item.packageIndex.sha256;
      download.indexMirrors = mirroredAddresses(download.indexUrl, manifest.mirrors);
      download.installedPackageRoot = installpaths::parentOf(installed.appDir);
      // The kept index spares reading files whose size did not change; it
      // is not trusted when the installed package must be installed again
      // (a damaged runtime, an unknown launcher): every file is then read.
      download.indexKeptAt = installpaths::installedPackageIndex(installed.launcherDir);
      if (!installed.applicationHash.empty()) download.keptIndex = download.indexKeptAt;
    }
  }
  item.packageDownload = download.destination;
  item.failure = failureOf(installed.jarHash.empty(), installed.texts.nativeLauncherDownloadFailed,
                           installed.texts.nativeLauncherUpdateFailed);
  return item;
}

// The Java runtime: unpacked (at least its packed size, see above) into
// its folder, named by its version, below the platform's Java folder.
PlannedItem runtime(const ManifestValues& manifest, const InstalledState& installed) {
  PlannedItem item;
  item.kind = ItemKind::Runtime;
  const std::string runtimeDir = File(File(installed.javaDir), manifest.runtimeVersion).getPath();
  const std::string archive = installpaths::runtimeArchive(installed.tmpDir);
  item.download = mirrored(downloadOf(manifest.runtimeUrl, archive + ".lzma", "Downloading runtime",
                                      manifest.runtimeHash, manifest.runtimeSha256,
                                      manifest.runtimeSize, runtimeDir, manifest.runtimeSize),
                           manifest);
  item.runtime = tasks::RuntimeInstall{archive, runtimeDir, manifest.runtimeVersion};
  item.failure = failureOf(installed.runtimeVersion.empty(), installed.texts.runtimeDownloadFailed,
                           installed.texts.runtimeUpdateFailed);
  return item;
}

// The launcher jar: its LZMA download is decoded into the jar's staging
// place while it arrives, never past the release's size of the unpacked jar
// when it gives one (nor past 50 times the packed size, the consumer's own
// bound); the install holds the jar to the release's digests and size.
PlannedItem launcherJar(const ManifestValues& manifest, const InstalledState& installed) {
  PlannedItem item;
  item.kind = ItemKind::LauncherJar;
  const std::string base = installpaths::jarBase(installed.launcherDir);
  item.download = mirrored(
      downloadOf(manifest.launcherUrl, installpaths::jarDownload(base), "Downloading launcher",
                 manifest.launcherLzmaHash, manifest.launcherLzmaSha256, manifest.launcherLzmaSize,
                 installed.launcherDir, manifest.launcherSize),
      manifest);
  tasks::DownloadOptions& download = item.download;
  download.stream = tasks::StreamUnpack::JarLzma;
  download.streamStaging = installed.launcherJar;
  download.streamMaxOutput = manifest.launcherSize;
  item.jar = tasks::JarInstall{base, manifest.launcherHash, manifest.launcherSha256,
                               manifest.launcherSize};
  item.folder = installed.launcherDir;
  item.failure = failureOf(installed.jarHash.empty(), installed.texts.gameLauncherDownloadFailed,
                           installed.texts.gameLauncherUpdateFailed);
  return item;
}

UpdatePlan planWithoutManifest(const InstalledState& installed, bool endWhenCurrent) {
  UpdatePlan plan;
  plan.lines.push_back("Failed to download manifest");
  if (!installed.canRunWithoutManifest()) {
    plan.then = Then::DownloadFailure;
    plan.downloadFailure = PlannedMessage{installed.texts.downloadFailed, true};
  } else if (endWhenCurrent) {
    plan.lines.push_back("The update that ran before this one starts the game");
    plan.then = Then::EndQuietly;
  } else {
    plan.lines.push_back("runJavaLauncher");
    plan.then = Then::Restart;
  }
  return plan;
}

}  // namespace

ManifestValues manifestValues(const LauncherConfiguration& c) {
  return ManifestValues{c.valid,
                        c.appHash,
                        c.appLink,
                        c.downloadHash,
                        c.downloadSha256,
                        c.downloadSize,
                        c.runtimeVersion,
                        c.runtimeUrl,
                        c.runtimeHash,
                        c.runtimeSha256,
                        c.runtimeSize,
                        c.launcherUrl,
                        c.launcherLzmaHash,
                        c.launcherLzmaSha256,
                        c.launcherLzmaSize,
                        c.launcherHash,
                        c.launcherSha256,
                        c.launcherSize,
                        c.indexUrl,
                        c.indexSize,
                        c.indexSha256,
                        c.mirrors,
                        c.release,
                        c.rollout};
}

std::vector<std::string> mirroredAddresses(const std::string& url,
                                           const std::vector<std::string>& mirrors) {
  std::vector<std::string> addresses;
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return addresses;
  const std::size_t path = url.find('/', scheme + 3);
  if (path == std::string::npos) return addresses;
  for (std::string base : mirrors) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string address = base + url.substr(path);
    if (address != url) addresses.push_back(address);
  }
  return addresses;
}

Verdict nativeLauncherVerdict(const std::string& manifestHash, const std::string& installedHash) {
  if (installedHash == manifestHash) return Verdict{false, {"Native launcher is current"}};
  return Verdict{true, {"Native update needed"}};
}

Verdict runtimeVerdict(bool isOSX, const std::string& manifestVersion,
                       const std::string& installedVersion) {
  if (isOSX || manifestVersion.empty() || manifestVersion == installedVersion) return Verdict{};
  return Verdict{
      true,
      {"We need to update the java runtime!", "Java version: \"" + manifestVersion + "\"",
       "Current Java version: \"" + installedVersion + "\""}};
}

Verdict jarVerdict(const std::string& manifestHash, const std::string& installedHash) {
  if (!manifestHash.empty() && manifestHash != installedHash)
    return Verdict{true, {"We need to update the java launcher!"}};
  return Verdict{false, {"Java launcher is current: " + manifestHash + "(" + installedHash + ")"}};
}

RolloutVerdict rolloutGate(const ManifestValues& manifest, const InstalledState& installed) {
  if (!manifest.valid || !manifest.rollout.present) return RolloutVerdict{};
  // The items planUpdate would update (the others only with the native
  // launcher current, but on macOS).
  const bool native = nativeLauncherVerdict(manifest.appHash, installed.applicationHash).outdated;
  const bool others =
      runtimeVerdict(installed.isOSX, manifest.runtimeVersion, installed.runtimeVersion).outdated ||
      jarVerdict(manifest.launcherHash, installed.jarHash).outdated;
  if (!native && !others) return RolloutVerdict{};
  RolloutVerdict verdict =
      rolloutVerdict(manifest.release, manifest.rollout, installed.rolloutShare, installed.now);
  if (verdict.reached) return verdict;
  if (!installed.canRunWithoutManifest()) {
    verdict.reached = true;
    verdict.line += " (nothing installed can run: this installation takes it now)";
  } else if (installed.applicationHash.empty()) {
    // The installed package must be installed again (a damaged runtime on
    // macOS): the release is the one there is to install.
    verdict.reached = true;
    verdict.line +=
        " (the installed version must be installed again: this installation takes "
        "it now)";
  }
  return verdict;
}

// The verdict on the native launcher is written each time the planning
// asks for it: once on macOS, three times elsewhere (whether the others are
// planned, and whether the restart is), as the log has always shown it.
UpdatePlan planUpdate(const ManifestValues& manifest, const InstalledState& installed,
                      bool endWhenCurrent) {
  if (!manifest.valid) return planWithoutManifest(installed, endWhenCurrent);
  UpdatePlan plan;
  plan.manifestUsable = true;
  std::vector<std::string>& lines = plan.lines;
  lines.push_back("Downloaded config");
  const RolloutVerdict rollout = rolloutGate(manifest, installed);
  if (!rollout.line.empty()) lines.push_back(rollout.line);
  if (!rollout.reached) {
    plan.putOffAllowed = installed.canRunWithoutManifest();
    if (endWhenCurrent) {
      plan.then = Then::EndQuietly;
    } else {
      lines.push_back("runJavaLauncher");
      plan.then = Then::Restart;
    }
    return plan;
  }
  const Verdict native = nativeLauncherVerdict(manifest.appHash, installed.applicationHash);
  append(lines, native);
  if (native.outdated) {
    lines.push_back("Native launcher outdated!");
    lines.push_back("Hash should be " + manifest.appHash);
    plan.items.push_back(nativePackage(manifest, installed));
  }
  if (!installed.isOSX) append(lines, native);
  const bool others = installed.isOSX || !native.outdated;
  if (others) {
    const Verdict java =
        runtimeVerdict(installed.isOSX, manifest.runtimeVersion, installed.runtimeVersion);
    append(lines, java);
    if (java.outdated) {
      lines.push_back("Update Java Version");
      lines.push_back("Runtime outdated!");
      lines.push_back("Runtime version should be should be " + manifest.runtimeVersion);
      plan.items.push_back(runtime(manifest, installed));
    }
    const Verdict jar = jarVerdict(manifest.launcherHash, installed.jarHash);
    append(lines, jar);
    if (jar.outdated) {
      lines.push_back("Game launcher outdated!");
      lines.push_back("Hash should be " + manifest.launcherHash);
      plan.items.push_back(launcherJar(manifest, installed));
    }
  }
  plan.putOffAllowed = installed.canRunWithoutManifest();
  for (PlannedItem& item : plan.items) item.download.putOffWhenSlow = plan.putOffAllowed;
  if (plan.items.empty() && endWhenCurrent) {
    lines.push_back(
        "The installation is current: the update that ran before this one starts the game");
    plan.then = Then::EndQuietly;
    return plan;
  }
  lines.push_back("Check to see if we can run the launcher");
  if (!installed.isOSX) append(lines, native);
  if (!others) return plan;
  lines.push_back("runJavaLauncher");
  if (plan.items.empty()) {
    plan.then = Then::Restart;
  } else {
    plan.then = Then::CheckThenRestart;
    plan.check =
        InstallationCheck{manifest.appHash, manifest.runtimeVersion, manifest.launcherHash};
  }
  return plan;
}

}  // namespace config
