/*
 * Builds a package index from a finished ZIP and reads single entries back by such an index. Each
 * central directory record becomes an Entry whose range is measured from the local header, read
 * again in full and passed through unpackEntry before it joins the index. The first problem ends
 * the run, and index may then hold the entries gathered so far, so it is usable only after "".
 */
#include "PackageIndexMaker.h"

#include <algorithm>
#include <vector>

#include "PackageEntry.h"
#include "Sha256.h"
#include "files/ZipDirectory.h"
#include "files/ZipReader.h"

namespace package_index {

namespace {

constexpr std::size_t kLocalHeaderSize = 30;

std::string readRange(ZipReader& reader, std::uint64_t offset, std::uint64_t length,
                      std::string& out) {
  // Compares with the space left instead of adding, since offset + length could overflow. In a
  // package of 100 bytes, offset 90 with length 20 fails because 20 > 10.
  if (offset > reader.size() || length > reader.size() - offset)
    return "the range " + std::to_string(offset) + "+" + std::to_string(length) +
           " ends past the package's end";
  out.assign(static_cast<std::size_t>(length), '\0');
  if (length > 0 && !reader.readAt(offset, out.data(), out.size()))
    return "cannot read the package at offset " + std::to_string(offset);
  return "";
}

}  // namespace

std::string indexPackage(const std::string& path, const std::string& name, Index& index) {
  index = Index{};
  ZipReader reader;
  if (!reader.open(path)) return "cannot read " + path;
  std::vector<ZipEntry> entries;
  UnpackResult directory = readZipDirectory(reader, path, entries);
  if (!directory.ok()) return path + ": " + directory.cause;
  // The central directory may list entries in another order than their data; the index follows the
  // data.
  std::sort(entries.begin(), entries.end(),
            [](const ZipEntry& a, const ZipEntry& b) { return a.localOffset < b.localOffset; });
  index.packageName = name;
  index.packageSize = reader.size();
  index.packageSha256 = fileSha256(path);
  for (const ZipEntry& zip : entries) {
    Entry e;
    e.isDirectory = zip.isDirectory();
    // The index keeps directory paths without the final "/", and unpackEntry adds it again when
    // comparing names.
    e.path = e.isDirectory ? zip.name.substr(0, zip.name.size() - 1) : zip.name;
    // Drops the file type bits: 0100755 becomes 0755.
    e.mode = zip.unixMode() & 07777;
    e.size = zip.size;
    e.offset = zip.localOffset;
    e.method = zip.method;
    e.compressed = zip.compressedSize;
    if (zip.isEncrypted()) return path + ": " + zip.name + " is encrypted";
    std::string head;
    // The fixed header is read first because the local extra field can differ in length from the
    // central directory's, so the length of the range is known only from here.
    std::string problem = readRange(reader, e.offset, kLocalHeaderSize, head);
    if (problem.empty() && localHeaderLength(head) == 0)
      problem = "no local header at offset " + std::to_string(e.offset);
    if (!problem.empty()) return path + ": " + zip.name + ": " + problem;
    e.length = localHeaderLength(head) + e.compressed;
    std::string range, content;
    problem = readRange(reader, e.offset, e.length, range);
    if (problem.empty()) problem = unpackEntry(e, range, content);
    if (!problem.empty()) return path + ": " + zip.name + ": " + problem;
    // Set after unpackEntry, which saw an empty digest and checked the size alone.
    if (!e.isDirectory) e.sha256 = bytesSha256(content);
    index.entries.push_back(std::move(e));
  }
  return "";
}

std::string readEntry(const std::string& path, const Entry& entry, std::string& range,
                      std::string& content) {
  ZipReader reader;
  if (!reader.open(path)) return "cannot read " + path;
  std::string problem = readRange(reader, entry.offset, entry.length, range);
  if (problem.empty()) problem = unpackEntry(entry, range, content);
  return problem;
}

}  // namespace package_index
