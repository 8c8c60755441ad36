/*
 * Checks the raw bytes of one ZIP entry against its index record and unpacks them. The local
 * header is compared first, then the length of the data, then the unpacked size and, where the
 * record has one, the digest; the first mismatch is the answer. Content counts only when the
 * answer is "", since a late failure can leave bytes in it.
 */
#include "PackageEntry.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "files/LittleEndian.h"
#include "files/SHA256.h"

namespace package_index {

namespace {

constexpr std::uint64_t kLocalSignature = 0x04034b50;
constexpr std::size_t kLocalHeaderSize = 30;

// Raw deflate data to exactly size bytes (below 4 GiB each, in one call);
// "" or why not.
std::string inflateAll(const std::string& data, std::uint64_t size, std::string& out) {
  // The limit itself is refused too, because size + 1 must still fit zlib's 32-bit counters.
  if (size >= std::numeric_limits<uInt>::max() || data.size() >= std::numeric_limits<uInt>::max())
    return "the entry is too large to check in memory";
  // One byte more than the size is offered, so that longer data shows.
  out.assign(static_cast<std::size_t>(size) + 1, '\0');
  z_stream stream{};
  // Negative window bits select raw deflate, which is what ZIP entries hold: no zlib header or
  // trailing checksum.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return "cannot start inflating";
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&stream, Z_FINISH);
  const std::uint64_t produced = out.size() - stream.avail_out;
  const uInt inLeft = stream.avail_in;
  inflateEnd(&stream);
  out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(produced, size)));
  // Tested before rc, because data that is too long also stops short of Z_STREAM_END. With size 5
  // and data that inflates to 8 bytes, the 6 bytes offered fill up, produced is 6, and the message
  // names the real cause.
  if (produced > size) return "the data inflates to more than " + std::to_string(size) + " bytes";
  if (rc != Z_STREAM_END) return "the data is not complete deflate data";
  if (produced != size)
    return "the data inflates to " + std::to_string(produced) + " bytes, not " +
           std::to_string(size);
  if (inLeft != 0) return "bytes follow the end of the deflate data";
  return "";
}

}  // namespace

// Needs just the 30 fixed bytes, so the result may exceed range.size(). A 23-byte name and a
// 28-byte extra field give 30 + 23 + 28 = 81; a real header is never shorter than 30, which keeps
// 0 free to mean "none".
std::uint64_t localHeaderLength(const std::string& range) {
  if (range.size() < kLocalHeaderSize || readLittleEndian(range, 0, 4) != kLocalSignature) return 0;
  return kLocalHeaderSize + readLittleEndian(range, 26, 2) + readLittleEndian(range, 28, 2);
}

std::string unpackEntry(const Entry& entry, const std::string& range, std::string& content) {
  content.clear();
  const std::uint64_t header = localHeaderLength(range);
  if (header == 0) return "no local header at offset " + std::to_string(entry.offset);
  const std::string expected = entry.path + (entry.isDirectory ? "/" : "");
  const std::size_t nameLength = static_cast<std::size_t>(readLittleEndian(range, 26, 2));
  if (range.size() < kLocalHeaderSize + nameLength) return "the range ends inside the local header";
  const std::string named = range.substr(kLocalHeaderSize, nameLength);
  if (named != expected)
    return "the local header at offset " + std::to_string(entry.offset) + " names " + named +
           ", not " + expected;
  const unsigned method = static_cast<unsigned>(readLittleEndian(range, 8, 2));
  if (method != entry.method)
    return "the local header names method " + std::to_string(method) + ", the index " +
           std::to_string(entry.method);
  // The first test keeps the unsigned subtraction from wrapping when the extra field runs past the
  // end of the range.
  if (header > range.size() || range.size() - header != entry.compressed)
    return "the range holds " + std::to_string(range.size() > header ? range.size() - header : 0) +
           " bytes of data after the local header, the index says " +
           std::to_string(entry.compressed);
  const std::string data = range.substr(static_cast<std::size_t>(header));
  if (entry.isDirectory) return data.empty() ? "" : "a directory entry with data";
  if (entry.method == 0) {
    if (data.size() != entry.size) return "the stored data is not the size the index says";
    content = data;
  } else {
    std::string problem = inflateAll(data, entry.size, content);
    if (!problem.empty()) return problem;
  }
  // An empty digest skips this check; indexPackage relies on that, as it computes the digest from
  // the content unpacked here.
  if (!entry.sha256.empty()) {
    SHA256 sha;
    sha.update(content);
    const std::string actual = sha.final();
    if (actual != entry.sha256)
      return "the data inflates to SHA-256 " + actual + ", the index says " + entry.sha256;
  }
  return "";
}

}  // namespace package_index
