#pragma once

#include <string>

#include "files/PackageIndex.h"
#include "install/PerFileFetch.h"

// One changed file of a per-file update made from its binary patch and the
// installed file it starts from: the patch (a zstd frame, see
// files/ZstdPatch) is downloaded from url into the file temporary (its
// size and SHA-256 held to the patch record), the installed file source and
// the patch are mapped into memory (osx::FileSystem::map: pages of the
// files, not of the process), the result is decoded straight into the new
// file target, itself mapped at the entry's size, and held to the entry's
// SHA-256 before it gets the entry's mode. The decoder's window may reach
// no further than the source and the target together.
//
// "" when target holds the entry's file; otherwise why the patch was
// refused (not served, another size or digest, not decodable, a result of
// another digest, the source unreadable), and target and temporary are
// removed, so that the caller fetches the entry instead. temporary is
// removed in every case.
//
// Blocks the calling thread for the transfer; any thread (one call per
// target); files through osx::FileSystem; nothing throws.
namespace perfile {

std::string applyPatch(const package_index::Patch& patch, const package_index::Entry& entry,
                       const std::string& url, const std::string& source, const std::string& target,
                       const std::string& temporary, const std::string& caCertFile,
                       const Watch* watch = nullptr);

}  // namespace perfile
