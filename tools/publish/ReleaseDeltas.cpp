/*
 * Indexes a native package and, when a previous package is given, makes zstd patches for its large
 * changed files, writing both into the stage folder. make() drives the work and collects
 * everything in one Output: the two indexes go in first, makePatches() compares them and appends
 * its patch records to the new index. The index file is written last because its text has to list
 * the patches. An error ends the work at once and comes back as a text that gains a prefix naming
 * the step.
 */
#include "ReleaseDeltas.h"

#include <fstream>
#include <map>
#include <set>

#include "Megabytes.h"
#include "PackageIndexMaker.h"
#include "Sha256.h"
#include "files/ZstdPatch.h"

using package_index::Entry;
using package_index::Index;

namespace release_deltas {

namespace {

bool writeBytes(const std::string& path, const std::string& bytes) {
  // Closing before the state is looked at matters: buffered bytes may reach the disk only then,
  // and a full disk would otherwise pass as success.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

std::string stemOf(const std::string& packageName) {
  const std::string zip = ".zip";
  // The size must be strictly greater, so a name that is nothing but ".zip" is kept whole instead
  // of giving an empty stem.
  if (packageName.size() > zip.size() &&
      packageName.compare(packageName.size() - zip.size(), zip.size(), zip) == 0)
    return packageName.substr(0, packageName.size() - zip.size());
  return packageName;
}

// The previous release's file a changed file is patched from: the same
// path, or the same place in the previous runtime's folder.
const Entry* sourceOf(const Index& previous, const Entry& target, const Inputs& inputs) {
  // The same path wins. Otherwise only the version folder is swapped: with prefixes ending in
  // "V2/" and "V1/", "Contents/runtime/jre-x64/V2/lib/a" is looked up as
  // "Contents/runtime/jre-x64/V1/lib/a".
  if (const Entry* same = previous.file(target.path)) return same;
  const std::string& prefix = inputs.runtimePrefix;
  if (!prefix.empty() && !inputs.previousRuntimePrefix.empty() &&
      target.path.compare(0, prefix.size(), prefix) == 0)
    return previous.file(inputs.previousRuntimePrefix + target.path.substr(prefix.size()));
  return nullptr;
}

std::string makePatches(const Inputs& inputs, Output& output) {
  // Digests of all files in the previous package, whatever their path: content that was merely
  // moved or renamed counts as installed and gets no patch.
  std::set<std::string> installed;
  for (const Entry& e : output.previousIndex.entries)
    if (!e.isDirectory) installed.insert(e.sha256);
  const std::string stem = stemOf(inputs.packageName) + "-from-" + inputs.previousRelease;
  for (const Entry& target : output.index.entries) {
    // The limit is exclusive: a file of exactly 1000000 bytes gets no patch.
    if (target.isDirectory || target.size <= kPatchMinimum || installed.count(target.sha256))
      continue;
    const Entry* source = sourceOf(output.previousIndex, target, inputs);
    if (source == nullptr) {
      output.notes.push_back("  " + target.path + ": new, no patch (no previous version)");
      continue;
    }
    std::string range, from, to, patch;
    std::string problem = package_index::readEntry(inputs.previousPackage, *source, range, from);
    if (problem.empty()) problem = package_index::readEntry(inputs.package, target, range, to);
    if (problem.empty()) problem = zstd_patch::make(from, to, kPatchLevel, patch);
    if (!problem.empty()) return target.path + ": " + problem;
    // Measured against the entry's length in the package, not its unpacked size: for a 3 MB file
    // stored in 1 MB, a patch of 1.2 MB is dropped because fetching the entry costs less.
    if (patch.size() >= target.length) {
      output.notes.push_back("  " + target.path + ": no patch, it would be larger than the entry");
      continue;
    }
    package_index::Patch record;
    // Numbered by patches made, so skipped files leave no gaps: "fernwatch-osx-r2.zip" against
    // release "r1" gives "fernwatch-osx-r2-from-r1.1.zst", then ".2.zst".
    record.name = stem + "." + std::to_string(output.patchNames.size() + 1) + ".zst";
    record.size = patch.size();
    record.sha256 = bytesSha256(patch);
    record.fromPath = source->path;
    record.fromSha256 = source->sha256;
    record.toPath = target.path;
    record.toSha256 = target.sha256;
    if (!writeBytes(inputs.stageDir + "/" + record.name, patch))
      return "cannot write " + inputs.stageDir + "/" + record.name;
    output.notes.push_back("  " + target.path + ": patch " + record.name + ", " +
                           megabytes(patch.size()) + " for " + megabytes(target.length) +
                           " of entry");
    output.patchNames.push_back(record.name);
    output.index.patches.push_back(std::move(record));
  }
  return "";
}

}  // namespace

std::string indexNameFor(const std::string& packageName) { return stemOf(packageName) + ".index"; }

std::string make(const Inputs& inputs, Output& output) {
  // Starts from an empty Output, so one used for an earlier call brings no old notes or patches
  // along.
  output = Output{};
  output.indexName = indexNameFor(inputs.packageName);
  std::string problem =
      package_index::indexPackage(inputs.package, inputs.packageName, output.index);
  if (!problem.empty()) return "cannot index the package: " + problem;
  if (!inputs.previousPackage.empty()) {
    problem =
        package_index::indexPackage(inputs.previousPackage, "previous.zip", output.previousIndex);
    if (!problem.empty()) return "cannot index the previous package: " + problem;
    problem = makePatches(inputs, output);
    if (!problem.empty()) return "cannot make a patch: " + problem;
    // The previous package is described only when a patch refers to it; without patches these
    // fields keep their initial values.
    if (!output.index.patches.empty()) {
      output.index.previousRelease = inputs.previousRelease;
      output.index.previousUrl = inputs.previousUrl;
      output.index.previousSize = output.previousIndex.packageSize;
      output.index.previousSha256 = output.previousIndex.packageSha256;
    }
  }
  std::string text = package_index::write(output.index, problem);
  if (!problem.empty()) return "cannot write the package index: " + problem;
  if (!writeBytes(inputs.stageDir + "/" + output.indexName, text))
    return "cannot write " + inputs.stageDir + "/" + output.indexName;
  return "";
}

}  // namespace release_deltas
