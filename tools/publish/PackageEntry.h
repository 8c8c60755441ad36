#pragma once

#include <string>

#include "files/PackageIndex.h"

// One entry of a native launcher package as a package index places it: the
// bytes of its range (local header, name, extra field and data, as an HTTP
// Range request of OFFSET to OFFSET+LENGTH-1 gives them) checked against
// the index's record and unpacked.
//
// Pure functions over memory (zlib's inflate for deflated data, SHA-256 as
// the launcher computes it); safe on any thread; failures are texts.
namespace package_index {

// The bytes of the local header, name and extra field that begin range,
// when range starts with a local header; 0 otherwise.
std::uint64_t localHeaderLength(const std::string& range);

// Checks that range holds entry: a local header naming entry.path (with a
// final "/" for a directory) and entry.method, followed by exactly
// entry.compressed bytes of data ending the range; that the data inflates
// to entry.size bytes and, when entry.sha256 is set, to that digest. The
// file's bytes go to content. "" when all holds, else the first fault,
// e.g. "the local header names Contents/Info.plist, not Contents/MacOS/launcher".
std::string unpackEntry(const Entry& entry, const std::string& range, std::string& content);

}  // namespace package_index
