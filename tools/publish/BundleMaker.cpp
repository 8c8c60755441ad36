/*
 * Turns a release folder's native package into an application bundle with a desktop entry beside
 * it. make() drives the run: it loads the release, checks the package against the manifest,
 * extracts it under a temporary name in the output folder, completes it there, swaps it in for the
 * bundle and writes the desktop entry last. The helpers answer an empty text for success or a
 * problem text, and make() carries that text along so that later steps are skipped once one has
 * failed.
 */
#include "BundleMaker.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <utility>

#include "BundleIcon.h"
#include "BundleLayout.h"
#include "DesktopEntry.h"
#include "PackageReader.h"
#include "PreviousRelease.h"
#include "Sha256.h"
#include "files/SHA1.h"

namespace fs = std::filesystem;

namespace {

// Two random draws keep the temporary names of separate runs, and leftovers of an interrupted one,
// from colliding.
std::string uniqueSuffix() {
  std::random_device random;
  return std::to_string(random()) + std::to_string(random());
}

// A name that stays inside the bundle: relative, below Contents/, no "..".
bool isSafeName(const std::string& name) {
  if (name.rfind("Contents/", 0) != 0) return false;
  // Whole path parts are compared, not text: "Contents/a..b" passes, "Contents/../x" does not.
  for (const auto& part : fs::path(name))
    if (part == "..") return false;
  return true;
}

// Programs whatever the package stores: the launcher, the updater, and
// the runtime's bin/ and lib/jspawnhelper.
bool isProgram(const std::string& name, const std::string& runtimePrefix) {
  if (name == BundleLayout::kLauncherEntry || name == BundleLayout::kUpdaterEntry) return true;
  if (name.rfind(runtimePrefix, 0) != 0) return false;
  std::string relative = name.substr(runtimePrefix.size());
  // The search starts at 4, just past "bin/", so "bin/java" counts as a program and "bin/sub/java"
  // does not.
  return relative == "lib/jspawnhelper" ||
         (relative.rfind("bin/", 0) == 0 && relative.find('/', 4) == std::string::npos);
}

}  // namespace

BundleMaker::BundleMaker(std::string releaseDir, std::string outDir, std::string installDir)
    : mReleaseDir(std::move(releaseDir)),
      mOutDir(std::move(outDir)),
      mInstallDir(std::move(installDir)) {
  // Built from the member because the parameter has already been moved from.
  mBundle = (fs::path(mOutDir) / "Fernwatch.app").string();
}

std::string BundleMaker::make() {
  PreviousRelease release;
  if (!release.load(mReleaseDir))
    return release.problem().empty() ? "no release in " + mReleaseDir + " (no launcher.json)"
                                     : release.problem();
  std::string problem = release.packageProblem();
  if (!problem.empty()) return problem;
  const Json::Value& osx = release.manifest()["osx"];
  const std::string package = release.fileNamed(osx["applink"].asString());
  // A manifest without a downloadsha256 string passes this step without a comparison.
  if (osx["downloadsha256"].isString() && fileSha256(package) != osx["downloadsha256"].asString())
    return release.name() + "'s native package does not match its downloadsha256";
  const std::string version = osx["64"]["jre"]["version"].asString();

  std::error_code ec;
  fs::create_directories(mOutDir, ec);
  // The temporary name extends the bundle's own path, so both share a parent folder and replace()
  // can use a plain rename.
  const std::string assembled = mBundle + ".tmp-" + uniqueSuffix();
  problem = extract(package, assembled, BundleLayout::runtimePrefix(version));
  std::string launcherSha1 = SHA1::from_file(assembled + "/" + BundleLayout::kLauncherEntry);
  // From here each step runs only while problem is empty. The first failure is therefore the one
  // reported, and control still reaches the removal of the assembled folder.
  if (problem.empty() && launcherSha1 != osx["apphash"].asString())
    problem = "the package's launcher has sha1 " + launcherSha1 + ", the manifest's apphash is " +
              osx["apphash"].asString();
  if (problem.empty() &&
      !fs::is_regular_file(
          assembled + "/" + BundleLayout::runtimePrefix(version) + "lib/jli/libjli.dylib", ec))
    problem = "the package holds no runtime " + version + " with lib/jli/libjli.dylib";
  // The icon has to go in before replace(), which renames the assembled folder away.
  if (problem.empty()) problem = addIcon(assembled);
  if (problem.empty()) problem = replace(assembled);
  // After a successful replace() this path no longer exists and nothing is removed; after a
  // failure it clears the partial bundle.
  fs::remove_all(assembled, ec);
  if (problem.empty()) problem = writeDesktopEntry();
  if (!problem.empty()) return problem;
  mSummary = mBundle + " from " + release.name() + "'s " + fs::path(package).filename().string() +
             ": launcher sha1 " + launcherSha1 + " (the manifest's apphash), runtime " + version +
             "; a first start downloads only the launcher jar\n" +
             (fs::path(mOutDir) / DesktopEntry::kFileName).string() +
             ": the desktop entry (see README: installing the desktop entry)";
  return "";
}

std::string BundleMaker::extract(const std::string& package, const std::string& dir,
                                 const std::string& runtimePrefix) {
  PackageReader reader;
  std::string problem = reader.open(package);
  if (!problem.empty()) return problem;
  return reader.forEach([&](const PackageReader::Entry& entry, const std::string& content) {
    if (!isSafeName(entry.name))
      return "the package holds an entry outside Contents/: " + entry.name;
    const fs::path target = fs::path(dir) / entry.name;
    std::error_code ec;
    if (entry.directory) {
      fs::create_directories(target, ec);
      return ec ? "cannot create " + target.string() : std::string();
    }
    // The package need not list a folder ahead of its files, as missing parents are made here.
    fs::create_directories(target.parent_path(), ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing flushes the buffer, so a write that fails late, on a full disk for instance, shows
    // in the stream state tested next.
    out.close();
    if (!out) return "cannot write " + target.string();
    // A stored mode of 0 is taken as none and becomes 0644. A program then gets 0755 added, so
    // 0600 ends as 0755, and the mask drops file type bits: 0100644 becomes 0644.
    unsigned mode = entry.mode != 0 ? entry.mode : 0644;
    if (isProgram(entry.name, runtimePrefix)) mode |= 0755;
    fs::permissions(target, static_cast<fs::perms>(mode & 07777), ec);
    return ec ? "cannot set the permissions of " + target.string() : std::string();
  });
}

// The game's icon in the bundle's resources, unless the package brought one.
std::string BundleMaker::addIcon(const std::string& assembled) {
  const fs::path icon = fs::path(assembled) / DesktopEntry::kIconEntry;
  std::error_code ec;
  if (fs::exists(icon, ec)) return "";
  fs::create_directories(icon.parent_path(), ec);
  std::ofstream out(icon, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(kBundleIcon),
            static_cast<std::streamsize>(kBundleIconSize));
  out.close();
  return out ? "" : "cannot write " + icon.string();
}

// OUT/Fernwatch.desktop, written whole under a temporary name first.
std::string BundleMaker::writeDesktopEntry() {
  const fs::path entry = fs::path(mOutDir) / DesktopEntry::kFileName;
  const fs::path written = entry.string() + ".tmp-" + uniqueSuffix();
  std::ofstream out(written, std::ios::binary | std::ios::trunc);
  out << DesktopEntry::text(mInstallDir);
  out.close();
  std::error_code ec;
  if (!out) {
    fs::remove(written, ec);
    return "cannot write " + written.string();
  }
  fs::permissions(written, fs::perms(0755), ec);
  // The rename replaces an older entry in one step, so a desktop never reads a half-written one.
  fs::rename(written, entry, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(written, ignored);
    return "cannot put " + entry.string() + " in place: " + ec.message();
  }
  return "";
}

// Puts the assembled bundle in place of an existing one.
std::string BundleMaker::replace(const std::string& assembled) {
  std::error_code ec;
  // A folder cannot be renamed onto one that has contents, so the existing bundle first moves to a
  // name of its own.
  const std::string old = mBundle + ".old-" + uniqueSuffix();
  bool hadOne = fs::exists(mBundle, ec);
  if (hadOne) {
    fs::rename(mBundle, old, ec);
    if (ec) return "cannot move the existing " + mBundle + " aside: " + ec.message();
  }
  fs::rename(assembled, mBundle, ec);
  if (ec) {
    std::error_code ignored;
    // Puts the previous bundle back under its name when the new one could not take it.
    if (hadOne) fs::rename(old, mBundle, ignored);
    return "cannot put " + mBundle + " in place: " + ec.message();
  }
  // The old bundle goes only once the new one stands, and trouble removing it does not fail the
  // run.
  if (hadOne) fs::remove_all(old, ec);
  return "";
}
