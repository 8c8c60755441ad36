#pragma once

#include <cstdint>
#include <string>

#include "files/PackageIndex.h"

// What a player updating from one release's native package to the next
// downloads, by the two packages' indexes, when the updater fetches only
// what differs: the new index, then every file whose content (SHA-256) the
// installed release does not already have anywhere in its package (files
// that only moved or changed mode cost nothing), as its entry's range, with
// ranges that follow each other in the package fetched as one; with
// patches, a changed file that has one whose source the installed release
// holds costs the patch instead of its range. Pure; safe on any thread.
struct UpdateEstimate {
  std::uint64_t withPatches = 0;     // index + ranges + patches
  std::uint64_t withoutPatches = 0;  // index + ranges of every changed file
  std::uint64_t package = 0;         // the whole new package
  std::uint64_t index = 0;           // the new index's size (in both figures)
  std::uint64_t changedFiles = 0;
  std::uint64_t ranges = 0;  // requests without patches (coalesced)
  std::uint64_t rangesWithPatches = 0;
  std::uint64_t patches = 0;  // patches used

  static UpdateEstimate of(const package_index::Index& installed, const package_index::Index& next,
                           std::uint64_t indexSize);

  // "1,234,567 bytes with patches (5.4% of the package), ..." in one line.
  std::string describe(const std::string& fromRelease) const;
};

// n as a percentage of whole with one decimal: "5.4%".
std::string percentOf(std::uint64_t n, std::uint64_t whole);
