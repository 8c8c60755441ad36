/*
 * Builds a signed or unsigned release folder from a launcher, an updater, a runtime and a jar, or
 * signs the release already there again with a new sequence and expiry. check() fixes the
 * decisions first, in order, and keeps them in members: what is reused, the sequence, expiry,
 * rollout and key. build() then writes the new files into a hidden stage folder inside the output
 * folder and renames them into place, the manifest last. The list mFiles ties the steps together:
 * jar at 0, package at 1, index at 2, then patches, with the manifest at the end. Problems travel
 * as texts, where "" means success, and notes collect what was decided.
 */
#include "ReleaseBuilder.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <utility>

#include "BundleLayout.h"
#include "DebugSections.h"
#include "LzmaPacker.h"
#include "ManifestSigning.h"
#include "Megabytes.h"
#include "ReleaseChecks.h"
#include "ReleaseDeltas.h"
#include "Sha256.h"
#include "UpdateEstimate.h"
#include "ZipWriter.h"
#include "config/LauncherConfiguration.h"
#include "config/ManifestExpiry.h"
#include "config/ReleaseRollout.h"
#include "entry/Channel.h"
#include "files/PackageIndex.h"
#include "files/SHA1.h"

namespace fs = std::filesystem;

namespace {

// One entry of the native launcher package: its name in the archive and the
// file it is made from ("" for a directory entry).
struct PackageEntry {
  // Names of directory entries end in "/", names of file entries do not.
  std::string name;
  std::string source;
};

// These names become parts of file names, addresses and archive entries, so a slash or a space
// must not get in, and "." and ".." are refused because they would name a folder. The parameter is
// an unsigned char because isalnum is undefined for negative values, which a plain char can hold
// for bytes above 127.
bool isPlainName(const std::string& s) {
  return !s.empty() && s != "." && s != ".." &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '.' || c == '_' || c == '-';
         });
}

// The stream is closed before its state is read, so a write that fails only when the buffer is
// flushed, on a full disk for example, still makes this return false.
bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

// Copies the launcher and appends the release marker after its image.
bool stampLauncher(const std::string& from, const std::string& to, const std::string& release) {
  // The marker is appended to the copy and the file given stays untouched. The copy's digest
  // therefore differs from the given launcher's, which is why stagePackage hashes the stamped file
  // and not the input.
  std::error_code ec;
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) return false;
  std::ofstream out(to, std::ios::binary | std::ios::app);
  out << BundleLayout::releaseMarker(release);
  out.close();
  fs::permissions(to, fs::perms(0755), ec);
  return static_cast<bool>(out) && !ec;
}

// Directory entry for dir, then everything below it, names sorted, each
// directory before its content.
void addTree(const fs::path& dir, const std::string& name, std::vector<PackageEntry>& entries) {
  // For a folder b with a file c inside a tree named "a", the entries come out as "a/", "a/b/",
  // "a/b/c".
  entries.push_back({name + "/", ""});
  std::vector<fs::path> children;
  for (auto& child : fs::directory_iterator(dir)) children.push_back(child.path());
  // A directory iterator yields names in no defined order; sorting makes the same runtime give the
  // same entry order on each build.
  std::sort(children.begin(), children.end());
  for (auto& child : children) {
    std::string childName = name + "/" + child.filename().string();
    if (fs::is_directory(child))
      addTree(child, childName, entries);
    else
      entries.push_back({childName, child.string()});
  }
}

// Lists the archive in writing order, each folder before what is in it. The sources in stageDir
// are the fixed names stagePackage writes there, so the two must change together; the runtime is
// read straight from its own folder.
std::vector<PackageEntry> packageEntries(const std::string& stageDir, const std::string& runtime,
                                         const std::string& version) {
  const std::string updater = std::string("Contents/") + BundleLayout::kUpdaterBundle;
  std::vector<PackageEntry> entries = {
      {"Contents/", ""},
      {BundleLayout::kLauncherPlistEntry, stageDir + "/Info.plist"},
      {"Contents/MacOS/", ""},
      {BundleLayout::kLauncherEntry, stageDir + "/launcher"},
      {"Contents/Resources/", ""},
      {BundleLayout::kReleaseSequenceEntry, stageDir + "/releaseSequence.txt"},
      {updater + "/", ""},
      {updater + "/Contents/", ""},
      {BundleLayout::kUpdaterPlistEntry, stageDir + "/Updater-Info.plist"},
      {updater + "/Contents/MacOS/", ""},
      {BundleLayout::kUpdaterEntry, stageDir + "/nativeUpdater"},
      {"Contents/runtime/", ""},
      {"Contents/runtime/jre-x64/", ""},
  };
  std::string prefix = BundleLayout::runtimePrefix(version);
  // The prefix ends in a slash, which is dropped here because addTree puts one after the name
  // itself.
  addTree(runtime, prefix.substr(0, prefix.size() - 1), entries);
  return entries;
}

// Joins two random numbers as decimal text. Should a stage folder of that name exist all the same,
// create_directory returns false and the build stops instead of sharing the folder.
std::string uniqueSuffix() {
  std::random_device random;
  return std::to_string(random()) + std::to_string(random());
}

// An empty path gets its own message, so an option left out is told apart from a path that leads
// nowhere. A directory counts as not found.
std::string fileProblem(const std::string& what, const std::string& path) {
  std::error_code ec;
  if (path.empty()) return "no " + what + " given";
  if (!fs::is_regular_file(path, ec)) return what + " not found: " + path;
  return "";
}

// The highest "sequence" of the manifests in outDir and in its channel
// folders (0 for none): channels share one sequence.
long long highestSequence(const std::string& outDir) {
  long long highest = 0;
  std::vector<std::string> dirs = {outDir};
  std::error_code ec;
  // When the output folder does not exist yet, the iterator reports it through ec and the loop is
  // skipped, leaving just outDir in the list and 0 as the result.
  for (auto it = fs::directory_iterator(outDir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec) && entry::isChannelName(it->path().filename().string()))
      dirs.push_back(it->path().string());
  for (const std::string& dir : dirs) {
    PreviousRelease release;
    // A folder without a usable manifest adds nothing. With 7 in the output folder and 9 in a
    // channel folder the result is 9, so the next release in either of them gets 10.
    if (release.load(outDir, dir)) highest = std::max(highest, release.sequence());
  }
  return highest;
}

std::string utcInDays(int days) {
  // The days are widened before the multiplication: 36500 days are 3153600000 seconds, more than a
  // 32-bit int holds. With 0 days this is the present time, which decideRollout uses as the
  // default start.
  std::time_t at = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::tm utc{};
  gmtime_r(&at, &utc);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Compares the files themselves and not the spelling of their paths, so a relative path or a link
// to the same file matches. An error, such as a missing file, counts as not the same.
bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

}  // namespace

// Fills in what can be derived from the inputs. The runtime's version name defaults to the last
// part of its path, and the base URL loses its trailing slashes because url() adds one.
// mRuntimeVersion starts as the given version, but decideNative replaces it when an older package
// is reused, so it can differ from mInputs.runtimeVersion afterwards.
ReleaseBuilder::ReleaseBuilder(ReleaseInputs inputs) : mInputs(std::move(inputs)) {
  if (mInputs.runtimeVersion.empty() && !mInputs.runtime.empty())
    mInputs.runtimeVersion = fs::path(mInputs.runtime).lexically_normal().filename().string();
  // A path ending in a slash has an empty filename, so the first attempt yields "" for
  // "jdk/jre1/"; its parent path is "jdk/jre1", and the name found here is "jre1".
  if (mInputs.runtimeVersion.empty() && !mInputs.runtime.empty())
    mInputs.runtimeVersion =
        fs::path(mInputs.runtime).lexically_normal().parent_path().filename().string();
  while (!mInputs.baseUrl.empty() && mInputs.baseUrl.back() == '/') mInputs.baseUrl.pop_back();
  mRuntimeVersion = mInputs.runtimeVersion;
}

// Tests the inputs for a new release one after another and returns the first problem. Renewals do
// not come through here, since checkRenewal demands that most of these inputs be empty.
std::string ReleaseBuilder::checkInputs() const {
  for (auto& [what, path] : {std::pair{"launcher program", mInputs.launcher},
                             std::pair{"updater program", mInputs.updater}}) {
    std::string problem = fileProblem(what, path);
    if (!problem.empty()) return problem;
  }
  std::string problem = ReleaseChecks::jarProblem(mInputs.jar);
  if (problem.empty()) problem = ReleaseChecks::runtimeProblem(mInputs.runtime);
  if (!problem.empty()) return problem;
  if (!isPlainName(mInputs.runtimeVersion))
    return "runtime version name must be letters, digits, '.', '_' or '-': \"" +
           mInputs.runtimeVersion + "\"";
  if (!isPlainName(mInputs.release))
    return "release name must be letters, digits, '.', '_' or '-': \"" + mInputs.release + "\"";
  if (!mInputs.nativeRelease.empty() && !isPlainName(mInputs.nativeRelease))
    return "native release name must be letters, digits, '.', '_' or '-': \"" +
           mInputs.nativeRelease + "\"";
  if (mInputs.baseUrl.rfind("http://", 0) != 0 && mInputs.baseUrl.rfind("https://", 0) != 0)
    return "base URL must start with http:// or https://: \"" + mInputs.baseUrl + "\"";
  if (mInputs.outDir.empty()) return "no output folder given";
  // 0 passes: it means that no sequence was given, and decideSequence then picks the next one. In
  // the same way 0 days leaves the expiry to decideExpiry.
  if (mInputs.sequence < 0) return "the sequence must be a positive integer";
  if (mInputs.expiresInDays < 0) return "--expires-in must be a positive number of days";
  return channelProblem();
}

// Runs the decisions in an order they depend on. readPrevious must come before the steps that
// compare with the old release, decideNative before checkModules, which needs to know whose
// runtime counts, and readPrevious before decideSequence, which uses mOutSequence. Nothing is
// written to the output folder here. After a success further calls return at once, so build()
// works from the decisions and notes the caller has already seen; after a failure the next call
// starts over.
std::string ReleaseBuilder::check() {
  if (mChecked) return "";
  mNotes.clear();
  if (mInputs.renew) {
    std::string problem = checkRenewal();
    mChecked = problem.empty();
    return problem;
  }
  std::string problem = checkInputs();
  if (problem.empty()) problem = readPrevious();
  if (problem.empty()) {
    // The digest waits until checkInputs has accepted the jar. decideJar compares it with the old
    // release, and writeManifest records it.
    mJarSha1 = SHA1::from_file(mInputs.jar);
    problem = decideNative();
  }
  if (problem.empty()) problem = decideJar();
  if (problem.empty()) problem = checkModules();
  if (problem.empty()) problem = decideSequence();
  if (problem.empty()) problem = checkKey();
  if (problem.empty()) problem = decideExpiry();
  if (problem.empty()) problem = decideRollout();
  mChecked = problem.empty();
  return problem;
}

// The rollout written into the manifest: hours and start as given, the
// start the build's time when none is.
std::string ReleaseBuilder::decideRollout() {
  // Negative hours are tested first, as the cast in the second test would turn them into huge
  // unsigned numbers.
  if (mInputs.rolloutHours < 0 ||
      static_cast<unsigned long long>(mInputs.rolloutHours) > config::kLongestRolloutHours)
    return "--rollout-hours must be from 0 to " + std::to_string(config::kLongestRolloutHours);
  // Without hours and without a start mRolloutStart stays as it is, and writeManifest leaves out
  // the rollout member. A start with 0 hours is still written, as a rollout that spans no time.
  if (mInputs.rolloutHours == 0 && mInputs.rolloutStart.empty()) return "";
  std::chrono::sys_seconds at;
  // The parsed time itself is not used; parsing just proves that the text has the right form, and
  // the text goes into the manifest as given.
  if (!mInputs.rolloutStart.empty() && !ManifestExpiry::parse(mInputs.rolloutStart, at))
    return "--rollout-start must be a UTC time like 2027-01-03T12:00:00Z: \"" +
           mInputs.rolloutStart + "\"";
  mRolloutStart = mInputs.rolloutStart.empty() ? utcInDays(0) : mInputs.rolloutStart;
  mNotes.push_back("rollout: from " + mRolloutStart + " over " +
                   std::to_string(mInputs.rolloutHours) +
                   " hours; to halt it, publish the previous items as a new release");
  return "";
}

// The release in the output folder, whole, and a key to sign it again.
std::string ReleaseBuilder::checkRenewal() {
  if (mInputs.outDir.empty()) return "no output folder given";
  if (std::string problem = channelProblem(); !problem.empty()) return problem;
  if (mInputs.signKey.empty())
    return "--renew needs --sign KEY: only signed launchers read the sequence and the expiry";
  // Each of these options would describe new content, which a renewal cannot take in because it
  // republishes the old manifest's items. Naming the first one found tells the user what to drop.
  for (const auto& [option, value] :
       {std::pair{"--previous", &mInputs.previousDir}, std::pair{"--jar", &mInputs.jar},
        std::pair{"--runtime", &mInputs.runtime}, std::pair{"--launcher", &mInputs.launcher},
        std::pair{"--updater", &mInputs.updater}, std::pair{"--base-url", &mInputs.baseUrl},
        std::pair{"--release", &mInputs.release}})
    if (!value->empty())
      return std::string("--renew republishes the release in OUT as it is; leave out ") + option;
  if (mInputs.rolloutHours != 0 || !mInputs.rolloutStart.empty())
    return "--renew republishes the release in OUT as it is, with its rollout; leave out "
           "--rollout-hours and --rollout-start";
  if (mInputs.sequence < 0) return "the sequence must be a positive integer";
  mHasPrevious = mPrevious.load(mInputs.outDir, manifestDir());
  // load() returns false both for a missing and for an unusable manifest, and problem() tells them
  // apart, so it is asked before the message about a missing release.
  if (!mPrevious.problem().empty()) return mPrevious.problem();
  if (!mHasPrevious) return "--renew: no release in " + manifestDir() + " (no launcher.json)";
  // Channels share one sequence, so a renewal must also go above the other channels' numbers. If
  // this channel is at 5 and another at 8, the renewed manifest gets 9.
  mOutSequence = std::max(mPrevious.sequence(), highestSequence(mInputs.outDir));
  // The new signature will vouch for the items again, so the package and the packed jar must still
  // be present and match the digests in the old manifest before anything is signed.
  std::string problem = mPrevious.packageProblem();
  if (problem.empty()) {
    const Json::Value& java = mPrevious.manifest()["java"];
    const std::string jar = mPrevious.fileNamed(java["lzma"]["url"].asString());
    std::error_code ec;
    if (jar.empty() || !fs::is_regular_file(jar, ec))
      problem = mPrevious.name() + "'s packed jar is not in " + mInputs.outDir;
    else if (SHA1::from_file(jar) != java["lzma"]["sha1"].asString())
      problem = mPrevious.name() + "'s packed jar does not match its digest";
  }
  if (!problem.empty()) return "--renew: " + problem;
  // sign() puts the release name into the signature's comment, and a renewal has none from the
  // options.
  mInputs.release = mPrevious.name();
  mNotes.push_back("renewal of " + mPrevious.name() + " in " + mInputs.outDir +
                   ": the same items, a new sequence and expiry");
  problem = decideSequence();
  if (problem.empty()) problem = checkKey();
  if (problem.empty()) problem = decideExpiry();
  return problem;
}

// The previous release is the one named, or else the one in the output
// folder; the output folder's manifest also counts for the sequence.
std::string ReleaseBuilder::readPrevious() {
  // Read from the output folder even when --previous names another one, because installations may
  // already have taken manifests published here.
  mOutSequence = highestSequence(mInputs.outDir);
  const std::string dir = mInputs.previousDir.empty() ? mInputs.outDir : mInputs.previousDir;
  // A channel's previous release is its own, or the default channel's.
  mHasPrevious = mInputs.previousDir.empty() && manifestDir() != mInputs.outDir &&
                 mPrevious.load(mInputs.outDir, manifestDir());
  // Tried when the channel has no manifest of its own, when the default channel is being built, or
  // when --previous was given. A channel manifest that is there but unusable does not lead here:
  // its problem stops the build, so a damaged manifest is not silently passed over for another.
  if (!mHasPrevious && mPrevious.problem().empty()) mHasPrevious = mPrevious.load(dir);
  if (!mPrevious.problem().empty()) return mPrevious.problem();
  if (!mHasPrevious && !mInputs.previousDir.empty())
    return "no previous release in " + mInputs.previousDir + " (no launcher.json)";
  if (mHasPrevious)
    mNotes.push_back("previous release: " + mPrevious.name() + " in " + dir);
  else
    mNotes.push_back("previous release: none in " + dir + ", every item is new");
  return "";
}

// Decides between three outcomes: build a new package, reuse the old one because nothing differs,
// or keep the old one despite a difference because --keep-native asks for it. Without a previous
// release the first is the only one possible, and --keep-native is then an error.
std::string ReleaseBuilder::decideNative() {
  if (mInputs.mirrors.size() > LauncherConfiguration::kMaxMirrors)
    return "more than " + std::to_string(LauncherConfiguration::kMaxMirrors) +
           " mirrors (launchers read no more)";
  if (!mHasPrevious) {
    if (mInputs.keepNative) return "--keep-native needs a previous release (see --previous)";
    mNotes.push_back("native package: new");
    noteDebugInformation();
    return "";
  }
  PreviousRelease::NativeInputs natives{mInputs.launcher, mInputs.updater, mInputs.runtime,
                                        mInputs.runtimeVersion, mInputs.nativeRelease};
  std::vector<std::string> remade;
  std::string difference = mPrevious.nativeDifference(natives, &remade);
  const std::string& name = mPrevious.name();
  if (difference.empty()) {
    mReuseNative = true;
    mNotes.push_back("native package: unchanged, reused from " + name);
    for (const std::string& archive : remade)
      mNotes.push_back("  the runtime's " + archive +
                       " differs only as a new dump of the same runtime files does; " + name +
                       "'s is kept");
  } else if (mInputs.keepNative) {
    // A kept package is neither rebuilt nor compared further, so it must at least be there and
    // match its digest, or the new manifest would name a package that cannot be installed.
    std::string problem = mPrevious.packageProblem();
    if (!problem.empty()) return "--keep-native: " + problem;
    mReuseNative = true;
    mNotes.push_back("native package: kept from " + name + " (--keep-native), although " +
                     difference);
  } else {
    mNotes.push_back("native package: changed, " + difference);
    noteDebugInformation();
  }
  // stagePackage returns early for a reused package and computes no launcher digest, so the digest
  // and the runtime version come from the old manifest. They must describe the package that is
  // delivered, which with --keep-native can hold another runtime version than the one given.
  if (mReuseNative) {
    const Json::Value& osx = mPrevious.manifest()["osx"];
    mLauncherSha1 = osx["apphash"].asString();
    mRuntimeVersion = osx["64"]["jre"]["version"].asString();
  }
  return "";
}

// The programs go into a new package as they are given, debug information
// and all; a note says how much of it there is, since every fresh install
// and native update would download it.
void ReleaseBuilder::noteDebugInformation() {
  const std::pair<const char*, const std::string*> programs[] = {
      {"launcher", &mInputs.launcher},
      {"updater", &mInputs.updater},
  };
  for (const auto& [name, path] : programs) {
    const std::uint64_t bytes = debugSectionBytes(*path);
    // 0 bytes means there is nothing to tell, so a stripped program gets no note.
    if (bytes == 0) continue;
    mNotes.push_back(std::string("  the ") + name + " carries " + megabytes(bytes) +
                     " of debug information, which every fresh install and native update "
                     "downloads; a Release build or strip --strip-debug leaves it out");
  }
}

// A difference is no failure here; it just means that stageJar packs the jar again. For that
// reason both exits return "".
std::string ReleaseBuilder::decideJar() {
  if (!mHasPrevious) {
    mNotes.push_back("launcher jar: new");
    return "";
  }
  std::string difference = mPrevious.jarDifference(mJarSha1);
  mReuseJar = difference.empty();
  mNotes.push_back(mReuseJar ? "launcher jar: unchanged, reused from " + mPrevious.name()
                             : "launcher jar: changed, " + difference);
  return "";
}

// The jar's modules against the runtime that installations will run it
// on: the one given, or the kept package's own.
std::string ReleaseBuilder::checkModules() {
  std::string runtime = mInputs.runtime;
  std::string scratch;
  // Only --keep-native can deliver a runtime other than the given one. A package reused because
  // nothing differs holds the same runtime as the input, so the input can be checked directly.
  if (mReuseNative && mInputs.keepNative) {
    scratch = (fs::temp_directory_path() / ("fernwatch-modules-" + uniqueSuffix())).string();
    std::error_code ec;
    fs::create_directories(scratch, ec);
    std::string entry = BundleLayout::runtimePrefix(mRuntimeVersion) + "release";
    // Of the kept runtime just its "release" file is unpacked, into a scratch folder that stands
    // in for the runtime's home. If that fails, a partly written file is removed so that the check
    // does not read half of it.
    if (!mPrevious.extractFromPackage(entry, scratch + "/release").empty())
      fs::remove(scratch + "/release", ec);
    runtime = scratch;
  }
  ReleaseChecks::ModuleCheck modules = ReleaseChecks::checkModules(mInputs.jar, runtime);
  // Cleaned up before the result is looked at, so the scratch folder goes away on the error path
  // too. Its name stays set and tells the message below whose runtime was checked.
  if (!scratch.empty()) {
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }
  if (!modules.problem.empty())
    return scratch.empty()
               ? modules.problem
               : "--keep-native: " + mPrevious.name() + "'s package: " + modules.problem;
  mNotes.push_back("modules: " + modules.note);
  return "";
}

// Keeps the sequence strictly rising. With 12 as the highest number found, leaving --sequence out
// gives 13, 20 is accepted although it skips numbers, and 12 or 11 is refused with a message of
// its own.
std::string ReleaseBuilder::decideSequence() {
  // The previous release may come from a folder other than the output folder, so both numbers
  // count. With 12 in the output folder and 9 in the previous release, 12 is the one to exceed.
  long long previous = std::max(mOutSequence, mHasPrevious ? mPrevious.sequence() : 0);
  // Tested before any addition, because previous + 1 would overflow a signed number here, which is
  // undefined. PreviousRelease also reports this value for integers too large for it.
  if (previous == std::numeric_limits<long long>::max())
    return "the previous sequence is the highest build can write; no later one exists";
  if (mInputs.sequence == 0) {
    mSequence = previous + 1;
    mNotes.push_back("sequence: " + std::to_string(mSequence) +
                     (previous > 0
                          ? " (one more than the previous " + std::to_string(previous) + ")"
                          : " (the first)"));
  } else if (mInputs.sequence < previous) {
    return "sequence " + std::to_string(mInputs.sequence) + " is lower than the previous " +
           std::to_string(previous) + ": installations that have it would refuse this release";
  } else if (mInputs.sequence == previous) {
    return "sequence " + std::to_string(mInputs.sequence) +
           " is the previous release's: installations that accepted that manifest refuse "
           "another one with the same sequence (leave --sequence out for " +
           std::to_string(previous + 1) + ")";
  } else {
    mSequence = mInputs.sequence;
    mNotes.push_back("sequence: " + std::to_string(mSequence));
  }
  return "";
}

// How many days the manifest stays valid: --expires-in, else the previous
// release's setting, else the default for a signed manifest; an unsigned
// one expires only when asked.
std::string ReleaseBuilder::decideExpiry() {
  // The options are tried in order of strength: --no-expiry, then --expires-in, then the carried
  // setting, then the default. The last two apply only when a key is given.
  if (mInputs.noExpiry && mInputs.expiresInDays > 0)
    return "--no-expiry and --expires-in exclude each other";
  // Both sides of the choice are references to existing values, so nothing is copied. A manifest
  // without the member yields a null value, which fails the isIntegral test below and leads to the
  // default.
  const Json::Value& carried =
      mHasPrevious ? mPrevious.manifest()["expiresInDays"] : Json::Value::nullSingleton();
  std::string why;
  if (mInputs.noExpiry) {
    mNotes.push_back("expires: never (--no-expiry)");
    return "";
  } else if (mInputs.expiresInDays > 0) {
    mExpiryDays = mInputs.expiresInDays;
    why = "--expires-in";
  } else if (mInputs.signKey.empty()) {
    // An unsigned release does not take over the previous setting either, so publishing unsigned
    // drops the expiry unless --expires-in is given.
    return "";
  } else if (carried.isIntegral() && carried.asInt64() > 0 && carried.asInt64() <= 36500) {
    // The range test makes the narrowing to int exact. A carried 90 stays 90, while 0 or 40000
    // falls through to the default.
    mExpiryDays = static_cast<int>(carried.asInt64());
    why = "as " + mPrevious.name() + "'s";
  } else {
    mExpiryDays = kDefaultExpiryDays;
    why = "the default for a signed manifest; --expires-in DAYS or --no-expiry to change it";
  }
  // The date is counted from the time of the check, not from the moment the manifest is written.
  mExpires = utcInDays(mExpiryDays);
  mNotes.push_back("expires: " + mExpires + " (in " + std::to_string(mExpiryDays) + " days, " +
                   why + "); renew before then with build OUT --renew --sign KEY");
  return "";
}

// Settles the question of signing before any file is written, so a missing password or an
// unreadable key does not surface halfway through a build.
std::string ReleaseBuilder::checkKey() {
  std::error_code ec;
  const std::string signatureName = std::string(BundleLayout::kManifestName) + ".minisig";
  // A signature counts from either place: beside the manifest about to be replaced, or in the
  // folder the previous release came from. The second matters when --previous points elsewhere or
  // a channel falls back on the default channel's release.
  mPreviousSigned = fs::exists(fs::path(manifestDir()) / signatureName, ec) ||
                    (mHasPrevious && fs::exists(fs::path(mPrevious.dir()) / signatureName, ec));
  if (!mInputs.signKey.empty() && mInputs.unsignedOnPurpose)
    return "--unsigned and --sign exclude each other";
  if (mInputs.signKey.empty() && mPreviousSigned && !mInputs.unsignedOnPurpose)
    return "the previous release is signed (" + signatureName +
           "): launchers that check signatures would refuse an unsigned one; sign it with "
           "--sign KEY, or pass --unsigned to publish it unsigned on purpose";
  if (mInputs.signKey.empty()) {
    mNotes.push_back(mInputs.unsignedOnPurpose ? "signature: none (--unsigned)"
                                               : "signature: none (no --sign key)");
    return "";
  }
  bool encrypted = false;
  std::string error;
  if (!ManifestSigning::secretKeyIsEncrypted(mInputs.signKey, encrypted, error))
    return "--sign: " + error;
  // This proves merely that some password was given. Whether it opens the key shows when sign()
  // uses it, while the manifest is still in the stage folder.
  if (encrypted && mInputs.keyPassword.empty())
    return "--sign: the key " + mInputs.signKey + " is encrypted and no password was given";
  return "";
}

// Must run on the finished manifest, since changing a byte afterwards would invalidate the
// signature. The release and sequence are added to the signature's comment as tab-separated
// fields, for example "release:2027.02" and "sequence:13". Without a key this does nothing and
// succeeds.
std::string ReleaseBuilder::sign(const std::string& manifestPath) {
  if (mInputs.signKey.empty()) return "";
  std::string comment = ManifestSigning::defaultTrustedComment(manifestPath) +
                        "\trelease:" + mInputs.release + "\tsequence:" + std::to_string(mSequence);
  std::string error;
  if (!ManifestSigning::signFile(manifestPath, mInputs.signKey, mInputs.keyPassword, comment,
                                 error))
    return "cannot sign the manifest: " + error;
  mNotes.push_back("signature: launcher.json.minisig, trusted comment \"" + comment + "\"");
  return "";
}

std::string ReleaseBuilder::build() {
  std::string problem = check();
  if (!problem.empty()) return problem;
  if (mInputs.renew) return renewRelease();
  std::error_code ec;
  fs::create_directories(mInputs.outDir, ec);
  if (!fs::is_directory(mInputs.outDir, ec)) return "cannot create " + mInputs.outDir;
  // The stage lies inside the output folder so that the later renames stay within one file system,
  // where a rename replaces the target in one step; across file systems it would fail.
  const std::string stageDir = mInputs.outDir + "/.build-" + uniqueSuffix();
  if (!fs::create_directory(stageDir, ec)) return "cannot create " + stageDir;
  problem = stage(stageDir);
  if (problem.empty()) problem = publish(stageDir);
  // Removed after success and failure alike. The list of files is then cleared on failure, so a
  // caller does not take it for a finished release.
  fs::remove_all(stageDir, ec);
  if (!problem.empty()) mFiles.clear();
  return problem;
}

// Writes every new file of the release into stageDir under its final name.
std::string ReleaseBuilder::stage(const std::string& dir) {
  // Creates the two fixed slots for the jar and the package up front. stageIndex appends the index
  // as the third entry and any patches after it, and writeManifest relies on these positions.
  mFiles.assign(2, ReleaseFile{});
  std::string problem = stageJar(dir, mFiles[0]);
  if (problem.empty()) problem = stagePackage(dir, mFiles[1]);
  if (problem.empty()) problem = stageIndex(dir);
  if (!problem.empty()) return problem;
  // Comes after the items because the manifest holds their digests and sizes. It is described
  // after signing and appended last, where publishManifest expects to find it.
  problem = writeManifest(dir + "/" + BundleLayout::kManifestName);
  if (problem.empty()) problem = sign(dir + "/" + BundleLayout::kManifestName);
  if (problem.empty())
    mFiles.push_back(
        describe(BundleLayout::kManifestName, dir + "/" + BundleLayout::kManifestName));
  return problem;
}

// A reused jar keeps its old file name, so release 2027.02 can name launcher-2027.01.jar.lzma. A
// new one is named after this release.
std::string ReleaseBuilder::stageJar(const std::string& dir, ReleaseFile& file) {
  if (mReuseJar)
    return reuse(mPrevious.fileNamed(mPrevious.manifest()["java"]["lzma"]["url"].asString()), dir,
                 file);
  const std::string name = "launcher-" + mInputs.release + ".jar.lzma";
  std::string problem = LzmaPacker::pack(mInputs.jar, dir + "/" + name, mInputs.lzmaLevel);
  if (problem.empty()) file = describe(name, dir + "/" + name);
  return problem;
}

std::string ReleaseBuilder::stagePackage(const std::string& dir, ReleaseFile& file) {
  if (mReuseNative)
    return reuse(mPrevious.fileNamed(mPrevious.manifest()["osx"]["applink"].asString()), dir, file);
  if (!writeText(dir + "/Info.plist", BundleLayout::launcherPlist()) ||
      !writeText(dir + "/Updater-Info.plist", BundleLayout::updaterPlist()) ||
      !writeText(dir + "/releaseSequence.txt", std::to_string(mSequence) + "\n"))
    return "cannot write in " + dir;
  // The marker can name an older release than the one being built. Repeating the old native
  // release name lets a rebuilt launcher stay the same as the earlier one when its program has not
  // changed.
  const std::string stamp = mInputs.nativeRelease.empty() ? mInputs.release : mInputs.nativeRelease;
  if (!stampLauncher(mInputs.launcher, dir + "/launcher", stamp))
    return "cannot copy " + mInputs.launcher;
  std::error_code ec;
  fs::copy_file(mInputs.updater, dir + "/nativeUpdater", ec);
  if (ec) return "cannot copy " + mInputs.updater;
  fs::permissions(dir + "/nativeUpdater", fs::perms(0755), ec);
  // Taken after the marker was appended, so it is the digest of the launcher as it lies in the
  // package.
  mLauncherSha1 = SHA1::from_file(dir + "/launcher");
  const std::string name = "fernwatch-osx-" + mInputs.release + ".zip";
  std::string problem = writePackage(dir, dir + "/" + name);
  if (problem.empty()) file = describe(name, dir + "/" + name);
  return problem;
}

// The package index beside the package, with the patches from the previous
// release's package; a reused package keeps the index its release named
// (and that index's patches), when it is there as named.
std::string ReleaseBuilder::stageIndex(const std::string& dir) {
  // A reference into mFiles, which appending may invalidate. It is therefore used only before the
  // index and patches are added further down.
  const ReleaseFile& package = mFiles[1];
  bool reused = false;
  if (mReuseNative) {
    std::string problem = reusePreviousIndex(dir, reused);
    if (!problem.empty() || reused) return problem;
  }
  release_deltas::Inputs in;
  in.packageName = package.name;
  // A new or copied package is in the stage folder. One reused in place was never staged and is
  // read from the output folder.
  in.package = fs::exists(fs::path(dir) / package.name)
                   ? (fs::path(dir) / package.name).string()
                   : (fs::path(mInputs.outDir) / package.name).string();
  in.stageDir = dir;
  in.runtimePrefix = BundleLayout::runtimePrefix(mRuntimeVersion);
  // A missing or damaged old package does not stop the build. The index is then made without
  // patches, and the note gives the reason.
  const std::string previousProblem =
      mHasPrevious && !mReuseNative ? mPrevious.packageProblem() : "";
  if (mHasPrevious && !mReuseNative && previousProblem.empty()) {
    const Json::Value& osx = mPrevious.manifest()["osx"];
    in.previousPackage = mPrevious.fileNamed(osx["applink"].asString());
    in.previousRelease = mPrevious.name();
    in.previousUrl = osx["applink"].asString();
    // Each package has its own runtime prefix because the version name is part of it. If the
    // version changed, the same runtime file has different entry names in the two packages.
    in.previousRuntimePrefix = BundleLayout::runtimePrefix(osx["64"]["jre"]["version"].asString());
  }
  release_deltas::Output out;
  std::string problem = release_deltas::make(in, out);
  if (!problem.empty()) return problem;
  // The index has to be added before the patches: writeManifest and the estimate below take it
  // from position 2.
  mFiles.push_back(describe(out.indexName, dir + "/" + out.indexName));
  for (const std::string& name : out.patchNames) mFiles.push_back(describe(name, dir + "/" + name));
  std::string note = "package index: " + out.indexName;
  if (!in.previousPackage.empty())
    note += ", " + std::to_string(out.patchNames.size()) +
            (out.patchNames.size() == 1 ? " patch" : " patches") + " from " + in.previousRelease +
            "'s package";
  else if (!previousProblem.empty())
    note += " (no patches: " + previousProblem + ")";
  mNotes.push_back(note);
  for (const std::string& line : out.notes) mNotes.push_back(line);
  if (mReuseNative)
    mNotes.push_back("native update from " + mPrevious.name() + ": none, the package is unchanged");
  else if (!in.previousPackage.empty())
    mNotes.push_back(UpdateEstimate::of(out.previousIndex, out.index, mFiles[2].size)
                         .describe(in.previousRelease));
  return "";
}

// The index the previous release names, and its patches, when it is there
// with the digest named; reused is false when there is no such index.
std::string ReleaseBuilder::reusePreviousIndex(const std::string& dir, bool& reused) {
  const Json::Value& named = mPrevious.manifest()["osx"]["index"];
  if (!named.isObject() || !named["url"].isString()) return "";
  const std::string path = mPrevious.fileNamed(named["url"].asString());
  std::error_code ec;
  // An index that is absent or does not match its digest is no error. Returning with reused still
  // false and nothing added to mFiles lets stageIndex make a new one.
  if (path.empty() || !fs::is_regular_file(path, ec) ||
      fileSha256(path) != named["sha256"].asString())
    return "";
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  package_index::Index index;
  // The text must parse as well, because the names of the patches to carry along are found only
  // inside it.
  if (!package_index::read(text, index).empty()) return "";
  ReleaseFile file;
  std::string problem = reuse(path, dir, file);
  if (!problem.empty()) return problem;
  mFiles.push_back(file);
  // Saved now because the loop overwrites file with each patch in turn.
  const std::string indexName = file.name;
  for (const package_index::Patch& patch : index.patches) {
    problem = reuse((fs::path(mPrevious.dir()) / patch.name).string(), dir, file);
    // A patch that cannot be taken over fails the build, unlike a missing index. The index is
    // reused byte for byte and would go on naming that patch.
    if (!problem.empty()) return problem;
    mFiles.push_back(file);
  }
  reused = true;
  mNotes.push_back("package index: " + indexName + ", reused from " + mPrevious.name());
  mNotes.push_back("native update from " + mPrevious.name() + ": none, the package is unchanged");
  return "";
}

// A file of the previous release: kept where it is when it is already in
// the output folder, otherwise copied into the stage.
std::string ReleaseBuilder::reuse(const std::string& from, const std::string& dir,
                                  ReleaseFile& file) {
  const std::string name = fs::path(from).filename().string();
  const fs::path inOut = fs::path(mInputs.outDir) / name;
  // Copying a file onto itself would fail, and it needs no move either, so it is described in
  // place and marked as not new. publish() later finds no staged copy and leaves it alone.
  if (sameFile(from, inOut)) {
    file = describe(name, inOut.string());
    file.isNew = false;
    return "";
  }
  std::error_code ec;
  fs::copy_file(from, dir + "/" + name, ec);
  if (ec) return "cannot copy " + from + ": " + ec.message();
  file = describe(name, dir + "/" + name);
  return "";
}

std::string ReleaseBuilder::writePackage(const std::string& stageDir, const std::string& path) {
  ZipWriter zip;
  std::string problem = zip.open(path, mInputs.zipLevel);
  for (auto& entry : packageEntries(stageDir, mInputs.runtime, mInputs.runtimeVersion)) {
    if (!problem.empty()) break;
    problem =
        entry.source.empty() ? zip.addDirectory(entry.name) : zip.addFile(entry.name, entry.source);
  }
  // The archive is closed even after a failed entry. The first problem is the one reported, and an
  // error from closing counts only when the entries went well.
  std::string closed = zip.close();
  return problem.empty() ? closed : problem;
}

std::string ReleaseBuilder::writeManifest(const std::string& path) {
  const ReleaseFile& jar = mFiles[0];
  const ReleaseFile& package = mFiles[1];
  std::error_code ec;
  Json::Value root(Json::objectValue);
  // The members directly under "java" describe the unpacked jar, those under "lzma" the packed
  // file that is downloaded. The given jar can be measured even when the packed one is reused,
  // since reuse requires that it unpacks to the same digest.
  root["java"]["sha1"] = mJarSha1;
  root["java"]["sha256"] = fileSha256(mInputs.jar);
  root["java"]["size"] = Json::UInt64(fs::file_size(mInputs.jar, ec));
  root["java"]["lzma"]["sha1"] = jar.sha1;
  root["java"]["lzma"]["sha256"] = jar.sha256;
  root["java"]["lzma"]["size"] = Json::UInt64(jar.size);
  root["java"]["lzma"]["url"] = jar.url;
  Json::Value& osx = root["osx"];
  // This is the digest of the launcher program inside the package, whereas "downloadhash" below
  // covers the whole archive.
  osx["apphash"] = mLauncherSha1;
  osx["applink"] = package.url;
  osx["downloadhash"] = package.sha1;
  osx["downloadsha256"] = package.sha256;
  osx["downloadsize"] = Json::UInt64(package.size);
  const ReleaseFile& index = mFiles[2];
  osx["index"]["url"] = index.url;
  osx["index"]["size"] = Json::UInt64(index.size);
  osx["index"]["sha256"] = index.sha256;
  osx["64"]["jre"]["version"] = mRuntimeVersion;
  root["release"] = mInputs.release;
  if (!mRolloutStart.empty()) {
    root["rollout"]["start"] = mRolloutStart;
    root["rollout"]["hours"] = mInputs.rolloutHours;
  }
  if (!mInputs.mirrors.empty()) {
    Json::Value& mirrors = root["mirrors"] = Json::Value(Json::arrayValue);
    for (const std::string& mirror : mInputs.mirrors) mirrors.append(mirror);
  }
  return writeJson(path, root);
}

// The order members of root set to this build's, then root written to path.
std::string ReleaseBuilder::writeJson(const std::string& path, const Json::Value& manifest) {
  // Works on a copy, so members this code does not set, such as a rollout in a renewed manifest,
  // are carried over unchanged.
  Json::Value root = manifest;
  root["sequence"] = Json::Int64(mSequence);
  // Removed first because a renewed manifest brings its old values along. With --no-expiry nothing
  // is set again, and the old date must not survive.
  root.removeMember("expires");
  root.removeMember("expiresInDays");
  // "expires" is the date itself, while "expiresInDays" keeps the setting, from which decideExpiry
  // works out a new date for the next signed release.
  if (!mExpires.empty()) root["expires"] = mExpires;
  if (mExpiryDays > 0) root["expiresInDays"] = mExpiryDays;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "  ";
  if (!writeText(path, Json::writeString(writer, root) + "\n")) return "cannot write " + path;
  return "";
}

// The manifest in the output folder again, with the new sequence and
// expiry, signed; the items it names stay as they are.
std::string ReleaseBuilder::renewRelease() {
  for (const std::string& url : {mPrevious.manifest()["java"]["lzma"]["url"].asString(),
                                 mPrevious.manifest()["osx"]["applink"].asString()}) {
    ReleaseFile file =
        describe(fs::path(mPrevious.fileNamed(url)).filename().string(), mPrevious.fileNamed(url));
    // The address is taken from the manifest, not built from the name: a renewal has no base URL,
    // as checkRenewal refuses one.
    file.url = url;
    file.isNew = false;
    mFiles.push_back(file);
  }
  // The index is optional here, so a release whose manifest names none can still be renewed.
  const Json::Value& index = mPrevious.manifest()["osx"]["index"]["url"];
  if (index.isString() && !mPrevious.fileNamed(index.asString()).empty()) {
    const std::string path = mPrevious.fileNamed(index.asString());
    ReleaseFile file = describe(fs::path(path).filename().string(), path);
    file.url = index.asString();
    file.isNew = false;
    mFiles.push_back(file);
  }
  mJarSha1 = mPrevious.manifest()["java"]["sha1"].asString();
  mLauncherSha1 = mPrevious.manifest()["osx"]["apphash"].asString();
  mRuntimeVersion = mPrevious.manifest()["osx"]["64"]["jre"]["version"].asString();
  std::error_code ec;
  const std::string stageDir = mInputs.outDir + "/.build-" + uniqueSuffix();
  if (!fs::create_directory(stageDir, ec)) return "cannot create " + stageDir;
  const std::string staged = stageDir + "/" + BundleLayout::kManifestName;
  std::string problem = writeJson(staged, mPrevious.manifest());
  if (problem.empty()) problem = sign(staged);
  if (problem.empty()) {
    mFiles.push_back(describe(BundleLayout::kManifestName, staged));
    // Goes straight to the manifest step, since the items already lie in the output folder and
    // nothing but the manifest and its signature was staged.
    problem = publishManifest(stageDir);
  }
  fs::remove_all(stageDir, ec);
  if (!problem.empty()) mFiles.clear();
  return problem;
}

// Moves the staged files into the output folder, the manifest last.
std::string ReleaseBuilder::publish(const std::string& stageDir) {
  for (auto& file : mFiles) {
    if (file.name == BundleLayout::kManifestName) continue;
    const fs::path staged = fs::path(stageDir) / file.name;
    std::error_code ec;
    // Items reused in place have no staged copy and need no move.
    if (!fs::exists(staged, ec)) continue;
    const fs::path target = fs::path(mInputs.outDir) / file.name;
    // When the target already has the same content the file is marked as not new, although the
    // rename still replaces it. The comparison must come before the rename, after which the old
    // content is gone.
    if (fs::is_regular_file(target, ec) && SHA1::from_file(target.string()) == file.sha1)
      file.isNew = false;
    fs::rename(staged, target, ec);
    if (ec) return "cannot move " + file.name + " into " + mInputs.outDir + ": " + ec.message();
  }
  return publishManifest(stageDir);
}

// The signature and the manifest, one rename each; should the manifest's
// fail, the previous signature is put back, so the previous release stands.
std::string ReleaseBuilder::publishManifest(const std::string& stageDir) {
  std::error_code ec;
  fs::create_directories(manifestDir(), ec);
  const fs::path manifest = fs::path(manifestDir()) / BundleLayout::kManifestName;
  const fs::path signature = manifest.string() + ".minisig";
  const fs::path stagedSignature =
      fs::path(stageDir) / (std::string(BundleLayout::kManifestName) + ".minisig");
  const fs::path kept = fs::path(stageDir) / "previous.minisig";
  bool hadSignature = fs::exists(signature, ec);
  // The old signature is set aside in the stage folder, where it can be fetched back if a later
  // rename fails. On success it is deleted with the stage, so an unsigned manifest does not end up
  // beside a signature made for another one.
  if (hadSignature) fs::rename(signature, kept, ec);
  if (ec) return "cannot move the previous signature aside: " + ec.message();
  if (!mInputs.signKey.empty()) {
    // The signature goes in before the manifest, so that a new manifest does not appear without
    // the signature that belongs to it.
    fs::rename(stagedSignature, signature, ec);
    if (ec) {
      std::error_code ignored;
      if (hadSignature) fs::rename(kept, signature, ignored);
      return "cannot move the signature into " + mInputs.outDir + ": " + ec.message();
    }
  }
  fs::rename(fs::path(stageDir) / BundleLayout::kManifestName, manifest, ec);
  if (ec) {
    std::error_code ignored;
    // Takes out the new signature before the old one returns, so that even without an earlier
    // signature the old manifest is not left beside one that does not fit it. These steps use
    // their own error code to keep the original reason for the message.
    fs::remove(signature, ignored);
    if (hadSignature) fs::rename(kept, signature, ignored);
    return "cannot move the manifest into " + mInputs.outDir + ": " + ec.message();
  }
  if (!channelName().empty()) {
    // Named, in the upload list and the addresses, by their channel folder.
    ReleaseFile& staged = mFiles.back();
    // For a channel called "beta" the entry becomes "beta/launcher.json". The jar, package and
    // index keep plain names because they lie in the output folder itself. This relies on the
    // manifest being the last entry in mFiles.
    staged.name = channelName() + "/" + staged.name;
    staged.url = url(staged.name);
  }
  if (!mInputs.signKey.empty()) {
    ReleaseFile file = describe(signature.filename().string(), signature.string());
    if (!channelName().empty()) {
      file.name = channelName() + "/" + file.name;
      file.url = url(file.name);
    }
    // Inserted just before the last entry, so the manifest stays at the end of the list, after
    // what it depends on.
    mFiles.insert(mFiles.end() - 1, file);
  } else if (hadSignature) {
    mNotes.push_back("signature: removed launcher.json.minisig, it signed the previous manifest");
  }
  return "";
}

std::string ReleaseBuilder::url(const std::string& name) const {
  return mInputs.baseUrl + "/" + name;
}

std::string ReleaseBuilder::channelProblem() const {
  // An empty name is fine when no channel was asked for, but an explicitly given empty one is
  // refused. The name becomes both a folder and a part of the address.
  if ((mInputs.channelGiven || !mInputs.channel.empty()) && !entry::isChannelName(mInputs.channel))
    return "channel name must be 1 to 32 of a-z, 0-9 and '-': \"" + mInputs.channel + "\"";
  return "";
}

// Gives "" for the default channel whether it was named or left out, so callers need one test for
// it.
std::string ReleaseBuilder::channelName() const {
  return mInputs.channel == entry::kDefaultChannel ? "" : mInputs.channel;
}

// With the output folder "site" this is "site/beta" for channel beta and "site" for the default
// channel. Only the manifest and its signature go there; the items of a channel release stay in
// "site".
std::string ReleaseBuilder::manifestDir() const {
  return channelName().empty() ? mInputs.outDir : mInputs.outDir + "/" + channelName();
}

// Reads the file at path but lists it under name, so a staged file can be described by its final
// name and address. The file must be complete by then, as its digests and size are taken now. It
// starts out as new; reuse(), renewRelease() and publish() change that where it applies.
ReleaseFile ReleaseBuilder::describe(const std::string& name, const std::string& path) const {
  std::error_code ec;
  ReleaseFile file{
      name, url(name), SHA1::from_file(path), fileSha256(path), fs::file_size(path, ec), true};
  return file;
}
