/*
 * Decodes one entry at a time from packed bytes that arrive in pieces. The calls go begin, then
 * push as often as needed, then end. Stored and inflated bytes alike pass through emit, which
 * holds them to the declared size, extends the CRC and writes them. The inflate state and the
 * output buffer outlive an entry.
 */
#include "files/ZipEntryStream.h"

#include <libdeflate.h>
#include <zlib.h>

#include "files/ZipOutputFile.h"

namespace {

using Phase = UnpackResult::Phase;

constexpr std::size_t kPiece = 256 * 1024;

}  // namespace

ZipEntryStream::ZipEntryStream() : mZ(new z_stream{}), mBuffer(kPiece) {}

ZipEntryStream::~ZipEntryStream() {
  if (mInflateReady) inflateEnd(mZ);
  delete mZ;
}

UnpackResult ZipEntryStream::begin(const ZipEntry& entry, ZipOutputFile* out,
                                   const std::string& target) {
  mEntry = entry;
  mOut = out;
  mTarget = target;
  mWritten = 0;
  mCrc = 0;
  // Stored data has no end marker of its own, so it counts as ended from the start and end()
  // relies on size and CRC.
  mEnded = entry.method == 0;
  if (entry.method == 0) {
    if (entry.compressedSize != entry.size)
      return UnpackResult::failure(Phase::Format, "Stored entry with two sizes", target);
    return UnpackResult{};
  }
  // Negative window bits select raw deflate, as ZIP data has no zlib header or trailer.
  int rc = mInflateReady ? inflateReset(mZ) : inflateInit2(mZ, -MAX_WBITS);
  mInflateReady = mInflateReady || rc == Z_OK;
  if (rc != Z_OK) return UnpackResult::failure(Phase::Limit, "Could not start inflating", target);
  return UnpackResult{};
}

UnpackResult ZipEntryStream::emit(const unsigned char* data, std::size_t n) {
  // Cannot wrap, as mWritten never passes the size: with size 10 and 8 written, 2 more bytes pass
  // and 3 fail.
  if (n > mEntry.size - mWritten)
    return UnpackResult::failure(Phase::Limit, "Entry larger than its declared size", mTarget);
  mCrc = libdeflate_crc32(mCrc, data, n);
  if (mOut != nullptr && !mOut->write(data, n))
    return UnpackResult::failure(Phase::Write, "Could not write destination file", mTarget);
  mWritten += n;
  return UnpackResult{};
}

UnpackResult ZipEntryStream::push(const unsigned char* data, std::size_t n) {
  if (mEntry.method == 0) return emit(data, n);
  mZ->next_in = const_cast<unsigned char*>(data);
  mZ->avail_in = static_cast<uInt>(n);
  // Also drains output that a full buffer held back.
  for (bool more = n > 0; !mEnded && more;) {
    mZ->next_out = mBuffer.data();
    mZ->avail_out = static_cast<uInt>(mBuffer.size());
    int rc = inflate(mZ, Z_NO_FLUSH);
    // Z_BUF_ERROR only says that no progress was possible, as when the round before filled the
    // buffer exactly and left nothing to drain.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      return UnpackResult::failure(Phase::Format, "Corrupt deflate data", mTarget);
    UnpackResult r = emit(mBuffer.data(), mBuffer.size() - mZ->avail_out);
    if (!r.ok()) return r;
    mEnded = rc == Z_STREAM_END;
    more = mZ->avail_in > 0 || mZ->avail_out == 0;
  }
  return UnpackResult{};
}

UnpackResult ZipEntryStream::end() {
  // Inflate may hold output back until it sees the end of the stream.
  if (!mEnded) return UnpackResult::failure(Phase::Format, "Entry data cut short", mTarget);
  if (mWritten != mEntry.size)
    return UnpackResult::failure(Phase::Verify, "Entry shorter than its declared size", mTarget);
  if (mCrc != mEntry.crc) return UnpackResult::failure(Phase::Verify, "CRC-32 mismatch", mTarget);
  return UnpackResult{};
}
