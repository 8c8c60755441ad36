#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/PackageIndex.h"

// The package index of a new native package and, against the previous
// release's package, the zstd patches of its large changed files, written
// into a stage folder under their final names. One call, one thread;
// failures are texts (nothing is then left in the stage that is named in
// the output).
namespace release_deltas {

// Files over this size that changed get a patch.
constexpr std::uint64_t kPatchMinimum = 1000000;
// zstd's level for patches.
constexpr int kPatchLevel = 19;

struct Inputs {
  std::string package;        // the new package file
  std::string packageName;    // its name in its address
  std::string stageDir;       // where the index and patches are written
  std::string runtimePrefix;  // the new package's runtime folder ("Contents/runtime/jre-x64/V/")
  // The previous release's package ("" for none), its index read from it,
  // name, address and runtime folder.
  std::string previousPackage;
  std::string previousRelease;
  std::string previousUrl;
  std::string previousRuntimePrefix;
};

struct Output {
  package_index::Index index;
  package_index::Index previousIndex;  // when there was a previous package
  std::string indexName;
  std::vector<std::string> patchNames;  // written into stageDir
  std::vector<std::string> notes;
};

// The index's file name for a package name: "fernwatch-osx-r2.zip" gives
// "fernwatch-osx-r2.index".
std::string indexNameFor(const std::string& packageName);

// Indexes the new package, makes the patches, writes the index (and the
// patches) into stageDir. "" or why not.
std::string make(const Inputs& inputs, Output& output);

}  // namespace release_deltas
