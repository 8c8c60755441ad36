#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The index of a native launcher package: every entry of the package ZIP
// with where its bytes are, so that an updater can fetch one entry with an
// HTTP Range request from the package's own address, and the binary
// patches that turn a previous release's file into this one's.
//
// The index is a text file of lines ending in "\n" (no "\r"), each a record
// of fields separated by one tab, in this order:
//
//   fernwatch-package-index <TAB> 1
//   package   NAME SIZE SHA256
//   file      PATH MODE SIZE SHA256 OFFSET LENGTH METHOD COMPRESSED
//   directory PATH MODE OFFSET LENGTH
//   ...       (one file or directory record per package entry, in the
//              package's order: offsets strictly increasing)
//   previous  RELEASE URL SIZE SHA256          (only with patches)
//   patch     NAME SIZE SHA256 FROM-PATH FROM-SHA256 TO-PATH TO-SHA256
//   ...
//   end       COUNT
//
// - "1" is the format's version; a reader refuses any other.
// - package: the package file's name (as in its address), size and SHA-256.
// - file/directory: PATH is the entry's name in the ZIP (relative, "/"-
//   separated, no empty, "." or ".." part, a directory's without its final
//   "/"); MODE its Unix permission bits as four octal digits ("0755").
//   SIZE and SHA256 are the file's own bytes. OFFSET is where the entry's
//   local header starts in the package; LENGTH the bytes from there to the
//   end of its compressed data (header, name, extra field and data), so
//   "Range: bytes=OFFSET-(OFFSET+LENGTH-1)" fetches exactly the entry;
//   COMPRESSED is the data's length after the header and METHOD its ZIP
//   method (0 stored, 8 deflated).
// - previous: the release the patches start from: its name, its package's
//   address, size and SHA-256 (where the patches' sources can be had).
// - patch: a zstd frame (NAME, served beside the index: resolve it against
//   the index's address) that, decompressed with the file FROM-PATH of the
//   previous release (FROM-SHA256) as its prefix (zstd --patch-from), gives
//   the file TO-PATH of this package (TO-SHA256, as its file record says).
// - end: COUNT is the number of records before it; nothing follows it.
//
// Numbers are decimal without leading zeros and fit in 64 bits; digests are
// 64 lower-case hexadecimal digits; no field is empty or holds a control
// character. A reader refuses anything else, naming the line.
//
// Plain values and pure functions: no I/O, safe on any thread, nothing
// throws (but allocation).
namespace package_index {

constexpr const char* kMagic = "fernwatch-package-index";
constexpr int kVersion = 1;

struct Entry {
  std::string path;  // without a directory's final "/"
  bool isDirectory = false;
  unsigned mode = 0;  // permission bits, 0 to 07777
  std::uint64_t size = 0;
  std::string sha256;  // "" for a directory
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  unsigned method = 0;
  std::uint64_t compressed = 0;
};

struct Patch {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;
  std::string fromPath;
  std::string fromSha256;
  std::string toPath;
  std::string toSha256;
};

struct Index {
  std::string packageName;
  std::uint64_t packageSize = 0;
  std::string packageSha256;
  std::vector<Entry> entries;
  // Set when patches is not empty.
  std::string previousRelease;
  std::string previousUrl;
  std::uint64_t previousSize = 0;
  std::string previousSha256;
  std::vector<Patch> patches;

  // The file record of path; nullptr when there is none.
  const Entry* file(const std::string& path) const;
};

// The index as text. "" in problem when it is writable; otherwise what of
// it breaks the format (the text is then empty).
std::string write(const Index& index, std::string& problem);

// Reads text into index. "" on success, otherwise the first fault with its
// line number ("line 7: the offset is not after the previous entry's end").
std::string read(const std::string& text, Index& index);

}  // namespace package_index
