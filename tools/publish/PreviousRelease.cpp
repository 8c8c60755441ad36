/*
 * Loads the manifest of an earlier release and tells whether that release's files can stand in for
 * newly built ones. After load has succeeded, the comparisons look up the files the manifest names
 * inside mDir, check them against their recorded digests and then compare contents with the local
 * inputs. Their answer is "" for no difference found, else a sentence for people. The native
 * comparison walks the package once, collects what differs in a Differences value and words the
 * reasons at the end.
 */
#include "PreviousRelease.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "BundleLayout.h"
#include "ManifestShape.h"
#include "PackageReader.h"
#include "Sha256.h"
#include "files/SHA1.h"

namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The SHA-256 of every file below dir by its package entry name.
void addRuntimeDigests(const fs::path& dir, const std::string& name,
                       std::map<std::string, std::string>& digests) {
  // With the error code, a directory that cannot be opened yields no children instead of throwing;
  // package files below it then count as missing locally.
  std::error_code ec;
  for (auto& child : fs::directory_iterator(dir, ec)) {
    std::string childName = name + child.path().filename().string();
    if (fs::is_directory(child.path()))
      addRuntimeDigests(child.path(), childName + "/", digests);
    else
      digests[childName] = fileSha256(child.path().string());
  }
}

// A class data sharing archive of the runtime (lib/server/classes.jsa and
// the like): made by the runtime's own machine from its own classes, and not
// byte for byte the same from one making to the next. It is compared by the
// files it is made from, which are compared themselves.
bool isSharingArchive(const std::string& relative) {
  // The rfind with position 0 is a prefix test. It matters just for files present on both sides:
  // an archive that one side lacks is still a runtime difference.
  return relative.rfind("lib/", 0) == 0 && fs::path(relative).extension() == ".jsa";
}

// What differs between the package and the local side, by part.
struct Differences {
  bool launcher = false, updater = false, plists = false;
  std::set<std::string> runtimeFiles;    // relative to the runtime home
  std::set<std::string> remadeArchives;  // sharing archives that differ only in their bytes
  std::string marker;                    // the package launcher's release marker
  bool sawLauncher = false;
};

}  // namespace

bool PreviousRelease::load(const std::string& dir) { return load(dir, dir); }

bool PreviousRelease::load(const std::string& dir, const std::string& manifestDir) {
  mDir = dir;
  // Cleared first, so that false with an empty problem means there is no manifest, while false
  // with a text means there is one that cannot be used.
  mProblem.clear();
  const fs::path path = fs::path(manifestDir) / BundleLayout::kManifestName;
  if (!isFile(path)) return false;
  Json::CharReaderBuilder reader;
  std::string errors;
  std::ifstream in(path, std::ios::binary);
  if (!Json::parseFromStream(reader, in, &mManifest, &errors) || !mManifest.isObject()) {
    mProblem = "the manifest " + path.string() + " is not JSON";
    return false;
  }
  if (std::string wrong = ManifestShape::problem(mManifest); !wrong.empty()) {
    mProblem = "the manifest " + path.string() + ": " + wrong;
    return false;
  }
  // Without a release name in the manifest, the last component of dir serves as the name in
  // messages.
  mName = mManifest["release"].isString() ? mManifest["release"].asString()
                                          : fs::path(dir).lexically_normal().filename().string();
  return true;
}

long long PreviousRelease::sequence() const {
  const Json::Value& value = mManifest["sequence"];
  // A missing or non-numeric sequence gives 0. An unsigned value such as 9223372036854775808, one
  // above the signed range, gives 9223372036854775807.
  if (value.isInt64()) return value.asInt64();
  // Beyond what build writes: the highest, so that no lower one follows it.
  return value.isUInt64() ? std::numeric_limits<long long>::max() : 0;
}

std::string PreviousRelease::fileNamed(const std::string& url) const {
  // Without a "/", rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name. An
  // address that ends in "/" has no name and gives "", which callers must test before using the
  // path.
  std::string name = url.substr(url.rfind('/') + 1);
  return name.empty() ? "" : (fs::path(mDir) / name).string();
}

std::string PreviousRelease::packageProblem() const {
  const Json::Value& osx = mManifest["osx"];
  std::string path = fileNamed(osx["applink"].asString());
  if (path.empty() || !isFile(path)) return name() + "'s native package is not in " + mDir;
  // The digest ties the file on disk to the manifest: a package replaced or cut short since then
  // is refused before its contents are compared.
  if (SHA1::from_file(path) != osx["downloadhash"].asString())
    return name() + "'s native package does not match its downloadhash";
  return "";
}

std::string PreviousRelease::jarDifference(const std::string& jarSha1) const {
  const Json::Value& java = mManifest["java"];
  // An equal jar is not enough: the packed file must also be present and match its own digest, so
  // that "" means the earlier packed jar can be used as it is.
  if (java["sha1"].asString() != jarSha1) return "the jar differs from " + name() + "'s";
  std::string path = fileNamed(java["lzma"]["url"].asString());
  if (path.empty() || !isFile(path)) return name() + "'s packed jar is not in " + mDir;
  if (SHA1::from_file(path) != java["lzma"]["sha1"].asString())
    return name() + "'s packed jar does not match its digest";
  return "";
}

std::string PreviousRelease::nativeDifference(const NativeInputs& inputs,
                                              std::vector<std::string>* remadeArchives) const {
  std::string problem = packageProblem();
  if (!problem.empty()) return problem;
  const std::string version = mManifest["osx"]["64"]["jre"]["version"].asString();
  // Must come before the walk, because the prefix that recognizes runtime entries is built from
  // the version; with another name, the package's runtime entries and the local files would not
  // line up.
  if (version != inputs.runtimeVersion)
    return "the runtime is named " + inputs.runtimeVersion + ", " + name() + "'s is " + version;
  const std::string prefix = BundleLayout::runtimePrefix(version);
  std::map<std::string, std::string> runtime;
  addRuntimeDigests(inputs.runtime, "", runtime);
  const std::string launcher = fileSha256(inputs.launcher);
  const std::string updater = fileSha256(inputs.updater);

  Differences found;
  std::set<std::string> seen;
  PackageReader package;
  problem = package.open(fileNamed(mManifest["osx"]["applink"].asString()));
  // The visitor answers "" for each entry, so the walk goes through the whole package and the
  // final text can name several differing parts instead of the first one.
  if (problem.empty())
    problem = package.forEach([&](const PackageReader::Entry& entry, const std::string& content) {
      if (entry.directory) return std::string();
      if (entry.name == BundleLayout::kLauncherEntry) {
        found.sawLauncher = true;
        // The package's launcher carries a release marker that the local one is compared without,
        // so the marker is taken out before hashing and kept for the check of the native release
        // name below.
        found.launcher =
            bytesSha256(BundleLayout::withoutReleaseMarker(content, found.marker)) != launcher;
      } else if (entry.name == BundleLayout::kUpdaterEntry) {
        found.updater = bytesSha256(content) != updater;
      } else if (entry.name == BundleLayout::kLauncherPlistEntry) {
        // Accumulated with |= so that a matching plist does not clear a difference found in an
        // earlier entry.
        found.plists |= content != BundleLayout::launcherPlist();
      } else if (entry.name == BundleLayout::kUpdaterPlistEntry) {
        found.plists |= content != BundleLayout::updaterPlist();
      } else if (entry.name == BundleLayout::kReleaseSequenceEntry) {
        // The release that made the package, not one of its inputs.
      } else if (entry.name.rfind(prefix, 0) == 0) {
        std::string relative = entry.name.substr(prefix.size());
        // Remembers what the package holds, for the reverse check after the walk that finds local
        // files the package lacks.
        seen.insert(relative);
        auto local = runtime.find(relative);
        if (local == runtime.end())
          found.runtimeFiles.insert(relative);
        else if (local->second != bytesSha256(content))
          (isSharingArchive(relative) ? found.remadeArchives : found.runtimeFiles).insert(relative);
      } else {
        // An entry that fits none of the known places also makes the bundle different; it is
        // reported under the Info.plist reason.
        found.plists = true;
      }
      return std::string();
    });
  if (!problem.empty()) return name() + "'s native package cannot be read: " + problem;
  for (auto& [relative, digest] : runtime)
    if (!seen.count(relative)) found.runtimeFiles.insert(relative);

  std::vector<std::string> reasons;
  // A package without a launcher entry leaves found.launcher false, so its absence is tested
  // separately.
  if (!found.sawLauncher || found.launcher) reasons.push_back("the launcher program");
  if (found.updater) reasons.push_back("the updater program");
  // The set is sorted, so the file named is the first by name: with bin/java and two others this
  // reads "the runtime (bin/java and 2 more)".
  if (!found.runtimeFiles.empty())
    reasons.push_back("the runtime (" + *found.runtimeFiles.begin() +
                      (found.runtimeFiles.size() > 1
                           ? " and " + std::to_string(found.runtimeFiles.size() - 1) + " more"
                           : std::string()) +
                      ")");
  if (found.plists) reasons.push_back("the bundle's Info.plist files");
  if (!reasons.empty()) {
    std::string text;
    // Three reasons join as "A, B and C": nothing before the first, " and " before the last, a
    // comma between the others.
    for (size_t i = 0; i < reasons.size(); ++i)
      text += (i == 0 ? "" : i + 1 == reasons.size() ? " and " : ", ") + reasons[i];
    return text + (reasons.size() > 1 ? " differ" : " differs") + " from " + name() + "'s";
  }
  // Reached only when the contents agree. An empty nativeRelease asks for no particular name and
  // accepts the marker found.
  if (!inputs.nativeRelease.empty() && inputs.nativeRelease != found.marker)
    return "the native release name " + inputs.nativeRelease + " differs from " + name() + "'s " +
           (found.marker.empty() ? "(none)" : found.marker);
  // Written only on the way to "", so the caller's list is untouched when a difference is
  // returned. Archives listed here do not count as a difference.
  if (remadeArchives)
    remadeArchives->assign(found.remadeArchives.begin(), found.remadeArchives.end());
  return "";
}

std::string PreviousRelease::extractFromPackage(const std::string& entryName,
                                                const std::string& path) const {
  PackageReader package;
  std::string problem = package.open(fileNamed(mManifest["osx"]["applink"].asString()));
  // Tells a walk that ended without a match from one that wrote the file, since both leave problem
  // empty.
  bool found = false;
  if (problem.empty())
    problem = package.forEach([&](const PackageReader::Entry& entry, const std::string& content) {
      if (entry.name != entryName) return std::string();
      found = true;
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << content;
      // Closing flushes the buffer, so a write that fails late, as on a full disk, still shows in
      // the state tested next; the returned text then ends the walk.
      out.close();
      return out ? std::string() : "cannot write " + path;
    });
  if (problem.empty() && !found) problem = "no " + entryName + " in " + name() + "'s package";
  return problem;
}
