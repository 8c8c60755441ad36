#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/PackageIndex.h"

// A native update that fetches only the files that changed: the package's
// index is downloaded and held to the manifest's size and SHA-256, compared
// with the installed bundle (packagedelta::compare), the unchanged files are
// placed into the staging folder from the installed bundle (a hard link
// where the file system allows and the mode is the same, a copy otherwise),
// the changed entries are fetched with Range requests on the package's own
// address (adjacent entries in one range, up to kConnections side by side),
// each unpacked (stored or deflated) as its range arrives and held to its
// SHA-256, and the whole staged tree is checked against the index. A
// changed file with a patch in the index whose installed source is the one
// the patch starts from is made from that file and the patch instead
// (install/PatchApply); a patch that fails sends its file to the ranges. The
// staged folder then holds exactly what unpacking the package gives, and
// the install takes it as it takes a package unpacked while it arrived.
//
// When any step shows that the per-file way cannot give that tree, stage
// answers why, in one line, and the caller downloads the whole package as
// it always did: the server ignores Range (answers 200), the bytes to fetch
// (each patched file's patch, the other changed files' entries) exceed half
// the package, the installed bundle is damaged, an entry fails
// its digest, or the index is missing, fails its own digest or does not
// parse. Nothing is then left in the staging folder. Each range's entries
// are unpacked from its body as it arrives (install/RangeConsumer): memory
// does not grow with an entry's size.
//
// Blocks the calling thread for the transfers (on threads of its own); one
// call at a time per staging folder. Files go through osx::FileSystem.
// Nothing throws.
namespace perfile {

constexpr int kConnections = 4;

struct Request {
  std::string packageUrl;
  std::string indexUrl;
  std::uint64_t indexSize = 0;
  std::string indexSha256;
  // The installed application directory the package's paths are relative
  // to, and the index kept from its release ("" or a missing file: none).
  std::string installedApp;
  std::string keptIndex;
  // The folder the package is staged into; it must not exist.
  std::string staged;
  // A PEM file of extra certificate authorities ("" for none).
  std::string caCertFile;
  // The index and the package at the same places on the manifest's mirrors
  // (the same length, in order): the index is asked at each address in
  // turn, once, until one answers it as the manifest says, and the package's
  // ranges and the patches come from that same server.
  std::vector<std::string> indexMirrors;
  std::vector<std::string> packageMirrors;
  // Called as the ranges and patches arrive, from the transfer threads but
  // one call at a time: the bytes that came and the bytes to come in all
  // (the total grows when a refused patch sends its entry to the ranges).
  // Empty: no report.
  std::function<void(std::uint64_t received, std::uint64_t total)> progress;
  // Set from any thread to stop the stage: the transfers end, what was
  // staged is removed and the outcome says stopped.
  const std::atomic<bool>* stop = nullptr;
  // Changed files with a patch in the index are made from the installed
  // file they start from and the patch (false: every changed entry is
  // fetched whole).
  bool applyPatches = true;
};

struct Outcome {
  // Stopped through Request::stop (then not staged).
  bool stopped = false;
  // The package's address the ranges came from (its own or a mirror's).
  std::string servedBy;
  // The staged folder holds the new release's package.
  bool staged = false;
  // Why not, when not staged: the reason the whole package is downloaded.
  std::string fallback;
  // The index's text as downloaded (when it held to the manifest), to be
  // kept once the release is installed.
  std::string indexText;
  std::size_t reusedFiles = 0;
  // The changed files fetched as entries of the package, in ranges.
  std::size_t fetchedFiles = 0;
  std::size_t ranges = 0;
  // The package's bytes the ranges asked for (when the stage refused before
  // fetching: the bytes it would have fetched, patches included).
  std::uint64_t fetchedBytes = 0;
  // The changed files made from their patch, and the patches' bytes.
  std::size_t patchedFiles = 0;
  std::uint64_t patchBytes = 0;
  // A line per patch the stage did not use although the index has it, and
  // why (its name first): the installed file it starts from is another, it
  // was not served, it came with another size or digest, it did not
  // decode, its result had another digest. Those files were fetched as
  // entries; nothing here is a reason to fetch the whole package.
  std::vector<std::string> patchesRefused;
};

Outcome stage(const Request& request);

// The package index as text, downloaded from url and held to size and
// sha256; "" in problem on success.
std::string fetchIndex(const std::string& url, std::uint64_t size, const std::string& sha256,
                       const std::string& caCertFile, std::string& problem, int tries = 3);

}  // namespace perfile
