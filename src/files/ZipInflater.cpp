/*
 * Decodes one entry from a reader that already stands at its data, by one of three routes: a plain
 * copy, one libdeflate call in memory, or a zlib stream. decode picks the route from the method
 * and both sizes. Each route holds the output to the declared size and CRC. The in-memory route
 * checks before it writes, while the other two write as they go, so a failure there can leave a
 * partial file behind.
 */
#include "files/ZipInflater.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>

#include "files/ZipDirectory.h"
#include "files/ZipOutputFile.h"
#include "files/ZipReader.h"

namespace {

using Phase = UnpackResult::Phase;

constexpr std::size_t kPiece = 256 * 1024;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

UnpackResult fail(Phase phase, const char* cause, const std::string& target) {
  return UnpackResult::failure(phase, cause, target);
}

UnpackResult cutShort(const std::string& target) {
  return fail(Phase::Format, "Entry data cut short", target);
}

UnpackResult writeFailed(const std::string& target) {
  return fail(Phase::Write, "Could not write destination file", target);
}

UnpackResult checkCrc(std::uint32_t crc, const ZipEntry& entry, const std::string& target) {
  if (crc == entry.crc) return UnpackResult{};
  return fail(Phase::Verify, "CRC-32 mismatch", target);
}

// Never shrinks, so the buffer of one large entry serves those after it without a new allocation.
void grow(std::vector<unsigned char>& buffer, std::size_t n) {
  if (buffer.size() < n) buffer.resize(n);
}

}  // namespace

ZipInflater::ZipInflater() : mDecompressor(libdeflate_alloc_decompressor()) {}

ZipInflater::~ZipInflater() {
  if (mDecompressor != nullptr) libdeflate_free_decompressor(mDecompressor);
}

UnpackResult ZipInflater::decode(ZipReader& reader, const ZipEntry& entry, std::uint64_t dataOffset,
                                 ZipOutputFile& out, const std::string& target) {
  if (entry.method != kStored && entry.method != kDeflated)
    return UnpackResult::failure(
        Phase::Format, "Unsupported compression method " + std::to_string(entry.method), target);
  // The routes read on from the current position and never seek, so from any other position they
  // would decode foreign bytes.
  if (reader.position() != dataOffset) return cutShort(target);
  if (entry.method == kStored) return copyStored(reader, entry, out, target);
  // Both sizes must fit, as packed and unpacked data are in memory together: 1 MiB that inflates
  // to 9 MiB is streamed, though its packed size is below the 8 MiB limit. Without a decompressor
  // every deflated entry is streamed.
  if (entry.size <= kWholeEntryLimit && entry.compressedSize <= kWholeEntryLimit &&
      mDecompressor != nullptr)
    return inflateWhole(reader, entry, out, target);
  return inflateStream(reader, entry, out, target);
}

UnpackResult ZipInflater::copyStored(ZipReader& reader, const ZipEntry& entry, ZipOutputFile& out,
                                     const std::string& target) {
  // Equal sizes let the loop below count by one of them and still read exactly the packed bytes.
  if (entry.compressedSize != entry.size)
    return fail(Phase::Format, "Stored entry with two sizes", target);
  grow(mIn, static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, kPiece)));
  std::uint32_t crc = 0;
  // An entry of 600 KiB is copied as 256, 256 and 88 KiB; an empty one skips the loop and must
  // declare a CRC of 0.
  for (std::uint64_t left = entry.size; left > 0;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
    if (reader.readNext(mIn.data(), n) != n) return cutShort(target);
    crc = libdeflate_crc32(crc, mIn.data(), n);
    if (!out.write(mIn.data(), n)) return writeFailed(target);
    left -= n;
  }
  return checkCrc(crc, entry, target);
}

UnpackResult ZipInflater::inflateWhole(ZipReader& reader, const ZipEntry& entry, ZipOutputFile& out,
                                       const std::string& target) {
  const std::size_t packed = static_cast<std::size_t>(entry.compressedSize);
  const std::size_t size = static_cast<std::size_t>(entry.size);
  grow(mIn, packed);
  grow(mOut, size);
  if (reader.readNext(mIn.data(), packed) != packed) return cutShort(target);
  std::size_t produced = 0;
  libdeflate_result r = libdeflate_deflate_decompress_ex(mDecompressor, mIn.data(), packed,
                                                         mOut.data(), size, nullptr, &produced);
  // The space offered is exactly the declared size, so running out of it means that the entry
  // holds more.
  if (r == LIBDEFLATE_INSUFFICIENT_SPACE)
    return fail(Phase::Limit, "Entry larger than its declared size", target);
  if (r != LIBDEFLATE_SUCCESS) return fail(Phase::Format, "Corrupt deflate data", target);
  // Since the call was given a place for the count, libdeflate reports a short output as success,
  // and only this comparison catches it.
  if (produced != size) return fail(Phase::Verify, "Entry shorter than its declared size", target);
  UnpackResult crc = checkCrc(libdeflate_crc32(0, mOut.data(), size), entry, target);
  if (!crc.ok()) return crc;
  if (!out.write(mOut.data(), size)) return writeFailed(target);
  return UnpackResult{};
}

namespace {

// A raw inflate stream that ends itself.
struct RawInflate {
  z_stream z{};
  // Guards the destructor: inflateEnd may only run on a state that was set up.
  bool ready = false;
  RawInflate() { ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; }
  ~RawInflate() {
    if (ready) inflateEnd(&z);
  }
};

}  // namespace

UnpackResult ZipInflater::inflateStream(ZipReader& reader, const ZipEntry& entry,
                                        ZipOutputFile& out, const std::string& target) {
  // Set up anew for each streamed entry; its destructor frees the zlib state on every return
  // below.
  RawInflate inflater;
  if (!inflater.ready) return fail(Phase::Limit, "Could not start inflating", target);
  grow(mIn, kPiece);
  grow(mOut, kPiece);
  z_stream& z = inflater.z;
  std::uint64_t packedLeft = entry.compressedSize, written = 0;
  std::uint32_t crc = 0;
  for (int rc = Z_OK; rc != Z_STREAM_END;) {
    if (z.avail_in == 0) {
      if (packedLeft == 0) return cutShort(target);
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(packedLeft, kPiece));
      if (reader.readNext(mIn.data(), n) != n) return cutShort(target);
      packedLeft -= n;
      z.next_in = mIn.data();
      z.avail_in = static_cast<uInt>(n);
    }
    z.next_out = mOut.data();
    z.avail_out = static_cast<uInt>(kPiece);
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      return fail(Phase::Format, "Corrupt deflate data", target);
    std::size_t produced = kPiece - z.avail_out;
    // Checked before the write, so the file never grows past the declared size. For 300 KiB a
    // first round of 256 KiB leaves room for 44 more.
    if (produced > entry.size - written)
      return fail(Phase::Limit, "Entry larger than its declared size", target);
    crc = libdeflate_crc32(crc, mOut.data(), produced);
    if (!out.write(mOut.data(), produced)) return writeFailed(target);
    written += produced;
  }
  if (written != entry.size)
    return fail(Phase::Verify, "Entry shorter than its declared size", target);
  return checkCrc(crc, entry, target);
}
