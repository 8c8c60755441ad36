// The package index part of ReleaseVerifier: the index the manifest names,
// every entry's range in the package as served, one Range request, and the
// patches from the previous release.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

#include "ManifestShape.h"
#include "PackageIndexMaker.h"
#include "ReleaseVerifier.h"
#include "Sha256.h"
#include "files/ZipDirectory.h"
#include "files/ZipReader.h"
#include "files/ZstdPatch.h"
#include "http/HTTPRequest.h"

namespace fs = std::filesystem;
using ManifestShape::memberAt;
using package_index::Entry;
using package_index::Index;

namespace {

// Binary mode keeps every byte as it is on disk. A file that cannot be opened comes back as an
// empty string, so callers learn of it only from what they do with the bytes.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The address of name in the folder of url.
std::string besides(const std::string& url, const std::string& name) {
  // The slash is kept: "a/b/x.index" and "p.zst" give "a/b/p.zst". With no slash, rfind returns
  // npos, npos + 1 wraps to 0, and name is returned alone.
  return url.substr(0, url.rfind('/') + 1) + name;
}

// An address without a slash is returned whole, by the same wrap to 0.
std::string lastPart(const std::string& url) { return url.substr(url.rfind('/') + 1); }

// "" when the file at path has the size and SHA-256 given, else what differs.
std::string sizeAndDigest(const std::string& path, std::uint64_t size, const std::string& sha256) {
  // With an error code, file_size does not throw for a missing file but returns the largest value,
  // so the file is reported as a size mismatch.
  std::error_code ec;
  const std::uint64_t actual = fs::file_size(path, ec);
  // The size is compared first, so a file of the wrong length is never hashed.
  if (actual != size)
    return "has " + std::to_string(actual) + " bytes, not " + std::to_string(size);
  const std::string digest = fileSha256(path);
  if (digest != sha256) return "has SHA-256 " + digest + ", not " + sha256;
  return "";
}

}  // namespace

// Works from the manifest inwards: the index must match the manifest, the downloaded package at
// path package must match the index, and only then are entries, ranges and patches looked at,
// since each of those steps reads offsets and digests out of the index.
bool ReleaseVerifier::checkIndex(const std::string& scratch, const std::string& package) {
  const char* item = "package index";
  const Json::Value& named = memberAt(mManifest, {"osx", "index"});
  // An index is optional, so its absence passes, and the range and patch checks are skipped with
  // it.
  if (named.isNull()) return result(true, item, "none named (updaters download the whole package)");
  const Json::Value& url = memberAt(named, {"url"});
  const Json::Value& size = memberAt(named, {"size"});
  const Json::Value& sha256 = memberAt(named, {"sha256"});
  // The types are settled here so that the conversions below cannot throw; isUInt64 also turns
  // away negative and fractional sizes.
  if (!url.isString() || !size.isUInt64() || !sha256.isString())
    return result(false, item, "\"osx\".\"index\" must name its url, size and sha256");
  const std::string path = scratch + "/package.index";
  std::string problem = get(url.asString(), path);
  // The digest is compared before the index is parsed, so a parsing problem further down means the
  // published index itself is bad, not that the download was damaged.
  if (problem.empty()) problem = sizeAndDigest(path, size.asUInt64(), sha256.asString());
  if (!problem.empty())
    return result(false, item, url.asString() + " " + problem + " (the manifest's)");
  Index index;
  problem = package_index::read(readBytes(path), index);
  if (!problem.empty()) return result(false, item, url.asString() + ": " + problem);
  const std::string packageUrl = memberAt(mManifest, {"osx", "applink"}).asString();
  if (index.packageName != lastPart(packageUrl))
    return result(false, item,
                  "names the package " + index.packageName + ", the manifest " + packageUrl);
  // Ties the index to this very package. Without it, the offsets compared next could describe
  // another archive with the same name.
  problem = sizeAndDigest(package, index.packageSize, index.packageSha256);
  if (!problem.empty())
    return result(false, item, "the served package " + problem + " (the index's)");
  if (!checkIndexEntries(item, package, index)) return false;
  // Written here because checkIndexEntries reports only failures; ranges and patches then report
  // under items of their own.
  result(true, item,
         url.asString() + " (" + std::to_string(index.entries.size()) +
             " entries, each range checked against the served package)");
  // Run before the return and kept in a variable, so that a range failure does not short-circuit
  // the patch check and both get their report line.
  const bool ranges = checkRanges(packageUrl, package, index);
  return checkPatches(scratch, url.asString(), index) && ranges;
}

// Goes through the entries twice: first each entry of the package's directory is looked up in the
// index and compared, then each index entry is read through its own range. Stops at the first
// difference.
bool ReleaseVerifier::checkIndexEntries(const std::string& item, const std::string& package,
                                        const Index& index) {
  ZipReader reader;
  std::vector<ZipEntry> directory;
  if (!reader.open(package)) return result(false, item, "cannot read the downloaded package");
  UnpackResult read = readZipDirectory(reader, package, directory);
  if (!read.ok()) return result(false, item, "the package's directory: " + read.cause);
  std::map<std::string, const Entry*> listed;
  // ZIP names of directories end in a slash while the index keeps a flag, so a directory with path
  // "a/b" is filed under "a/b/" to match the name looked up below.
  for (const Entry& e : index.entries) listed[e.path + (e.isDirectory ? "/" : "")] = &e;
  for (const ZipEntry& zip : directory) {
    auto found = listed.find(zip.name);
    if (found == listed.end())
      return result(false, item, "the package's " + zip.name + " is not in the index");
    const Entry& e = *found->second;
    if (e.offset != zip.localOffset)
      return result(false, item,
                    e.path + ": offset " + std::to_string(e.offset) + ", the package's is " +
                        std::to_string(zip.localOffset));
    // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits:
    // 0100755 becomes 0755.
    if (e.mode != (zip.unixMode() & 07777))
      return result(false, item, e.path + ": the mode differs from the package's");
  }
  // The loop has shown that the package's entries are all listed; equal counts then rule out extra
  // index entries, such as 4 listed for a package of 3.
  if (directory.size() != index.entries.size())
    return result(false, item,
                  "lists " + std::to_string(index.entries.size()) + " entries, the package has " +
                      std::to_string(directory.size()));
  // Only the problem matters here. The two strings are made anew for each entry, so no more than
  // one entry's bytes are held at a time.
  for (const Entry& e : index.entries) {
    std::string range, content;
    std::string problem = package_index::readEntry(package, e, range, content);
    if (!problem.empty()) return result(false, item, e.path + ": " + problem);
  }
  return true;
}

// One entry (the largest file) fetched by Range from the served package.
bool ReleaseVerifier::checkRanges(const std::string& packageUrl, const std::string& package,
                                  const Index& index) {
  const char* item = "package ranges";
  const Entry* largest = nullptr;
  // The strict comparison keeps the first of several equally long entries. Directories are passed
  // over.
  for (const Entry& e : index.entries)
    if (!e.isDirectory && (largest == nullptr || e.length > largest->length)) largest = &e;
  if (largest == nullptr) return result(true, item, "no file entry");
  // The last byte of an HTTP range is inclusive, hence the minus one: offset 100 and length 50 ask
  // for bytes=100-149.
  const std::string range = "bytes=" + std::to_string(largest->offset) + "-" +
                            std::to_string(largest->offset + largest->length - 1);
  std::ostringstream body;
  HTTPRequest request(packageUrl);
  if (!mCaCertFile.empty()) request.setCaCertFile(mCaCertFile);
  request.setHeader("Range", range);
  request.setOutputStream(body);
  request.send();
  const HTTPResponse& response = request.getResponse();
  // Finished means only that an answer arrived; its HTTP code is judged below.
  if (response.getStatus() != HTTPResponse::Finished)
    return result(false, item,
                  "no answer from " + packageUrl + " (" + response.describeProblem() + ")");
  // A server may ignore the Range header, which costs updaters traffic but breaks nothing, so it
  // passes. This must come before the 206 test, which would count it as a failure.
  if (response.getResponseCode() == 200)
    return result(true, item,
                  "the server answered \"Range: " + range +
                      "\" with the whole package (200): updaters will download the whole "
                      "package at every update");
  std::string expected, content;
  // The return value is not needed: checkIndexEntries has already read this entry from this same
  // file without a problem. The raw range, not the inflated content, is what the server's body
  // must equal.
  package_index::readEntry(package, *largest, expected, content);
  if (response.getResponseCode() != 206 || body.str() != expected)
    return result(false, item,
                  "\"Range: " + range + "\" for " + largest->path + " answered " +
                      std::to_string(response.getResponseCode()) + " with " +
                      std::to_string(body.str().size()) + " bytes, not the entry's " +
                      std::to_string(expected.size()));
  return result(true, item,
                "the server serves ranges (" + largest->path + ", " +
                    std::to_string(expected.size()) + " bytes, fetched alone)");
}

// Replays each patch as an update from the previous release, stopping at the first that fails. The
// old package is fetched only when there are patches to try.
bool ReleaseVerifier::checkPatches(const std::string& scratch, const std::string& indexUrl,
                                   const Index& index) {
  const char* item = "patches";
  if (index.patches.empty()) return result(true, item, "none");
  const std::string previous = scratch + "/previous-package.zip";
  std::string problem = get(index.previousUrl, previous);
  if (problem.empty()) problem = sizeAndDigest(previous, index.previousSize, index.previousSha256);
  if (!problem.empty())
    return result(false, item,
                  "the previous package " + index.previousUrl + " " + problem +
                      ": the patches cannot be checked");
  Index from;
  // The index read earlier lists only the new package's entries, so the previous one is indexed
  // here from its own bytes to find the source files.
  problem = package_index::indexPackage(previous, lastPart(index.previousUrl), from);
  if (!problem.empty()) return result(false, item, "the previous package: " + problem);
  std::uint64_t bytes = 0;
  for (const package_index::Patch& patch : index.patches) {
    const std::string url = besides(indexUrl, patch.name), path = scratch + "/patch.zst";
    problem = get(url, path);
    if (problem.empty()) problem = sizeAndDigest(path, patch.size, patch.sha256);
    if (!problem.empty()) return result(false, item, url + " " + problem + " (the index's)");
    // The source is looked up in the previous package and the target in the new one; the two paths
    // may differ.
    const Entry* source = from.file(patch.fromPath);
    const Entry* target = index.file(patch.toPath);
    // A patch fits only the exact bytes it was made from, so a source with another digest is
    // refused before it is applied.
    if (source == nullptr || source->sha256 != patch.fromSha256)
      return result(false, item,
                    patch.name + ": " + index.previousRelease + "'s package holds no " +
                        patch.fromPath + " with SHA-256 " + patch.fromSha256);
    std::string range, old, made;
    // The patch works on the inflated file in old; the compressed range is not used.
    problem = package_index::readEntry(previous, *source, range, old);
    if (problem.empty()) problem = zstd_patch::apply(old, readBytes(path), target->size, made);
    // Each step runs only if the one before left problem empty, so the message names the first
    // failure. The digest of the rebuilt file has the last word.
    if (problem.empty() && bytesSha256(made) != patch.toSha256)
      problem =
          "gives SHA-256 " + bytesSha256(made) + ", not " + patch.toPath + "'s " + patch.toSha256;
    if (!problem.empty())
      return result(false, item, patch.name + " on " + patch.fromPath + ": " + problem);
    // Adds up download sizes for the report only: patches of 300 and 500 bytes give 800.
    bytes += patch.size;
  }
  // Reached only when no patch has failed, as each failure above returns at once.
  return result(true, item,
                std::to_string(index.patches.size()) + " from " + index.previousRelease + " (" +
                    std::to_string(bytes) + " bytes), each applied to " + index.previousRelease +
                    "'s file gives this package's");
}
