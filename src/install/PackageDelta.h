#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/PackageIndex.h"

// What a native update with a package index needs to fetch: the new
// index's files compared with the installed bundle, through the index kept
// from the installed release (a record is trusted only while the installed
// file still has its size; a file without a record, or whose size differs
// from its record, is digested), and the byte ranges of the package that
// hold the files to fetch.
//
// Plain functions over the current osx::FileSystem (stat, open, read; never
// a write); any thread, nothing throws.
namespace packagedelta {

struct Delta {
  // Indices into the new index's entries: files taken from the installed
  // bundle, and files to fetch from the package.
  std::vector<std::size_t> reused;
  std::vector<std::size_t> fetched;
  // The sum of the fetched entries' lengths in the package.
  std::uint64_t fetchedBytes = 0;
  // "" when the installed bundle can be used; otherwise why not: a file the
  // kept index says is the new one does not match it ("the installed file
  // MacOS/launcher does not match its record").
  std::string damaged;
};

// Compares index with the bundle at installedApp (an entry's path is
// relative to it); kept is the index kept from the installed release, or
// an empty one when there is none.
Delta compare(const package_index::Index& index, const package_index::Index& kept,
              const std::string& installedApp);

// One HTTP range of the package: first to last byte, both included, and the
// entries (indices into the index) it holds, in order.
struct Range {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::vector<std::size_t> entries;
};

// The fetched entries as ranges: entries whose bytes follow each other in
// the package (one's offset is the previous one's end) share one range.
std::vector<Range> ranges(const package_index::Index& index,
                          const std::vector<std::size_t>& fetched);

// The mode unpacking the whole package gives an entry (files/ZipDestination),
// so that a per-file update installs the same tree: a plain file 0644
// unless the archive makes it executable, then its mode without write for
// others; a folder 0755.
unsigned unpackedMode(const package_index::Entry& entry);

// The SHA-256 of the plain file at path (a link is refused), as lower-case
// hex; "" when it cannot be read.
std::string fileSha256(const std::string& path);

}  // namespace packagedelta
