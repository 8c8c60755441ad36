#include "files/LzmaStreamDecoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "files/LittleEndian.h"
#include "files/LzmaFileStreams.h"
#include "files/LzmaUnpacker.h"

namespace {

constexpr std::size_t kBufferSize = 1 << 16;

// Where no input is given: the SDK moves its input pointer even by zero,
// which a null pointer must not be.
const Byte kNoInput = 0;

bool endedCleanly(ELzmaStatus status) {
  return status == LZMA_STATUS_FINISHED_WITH_MARK ||
         status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK;
}

}  // namespace

LzmaStreamDecoder::LzmaStreamDecoder(ISeqOutStream* out, unsigned long long maxOutput,
                                     std::function<bool()> onHeader)
    : mOut(out), mMaxOutput(maxOutput), mOnHeader(std::move(onHeader)) {
  LzmaDec_Construct(&mState);
}

LzmaStreamDecoder::~LzmaStreamDecoder() {
  if (mAllocated) LzmaDec_Free(&mState, &LzmaDefaultAlloc);
}

SRes LzmaStreamDecoder::feed(const Byte* data, std::size_t size) {
  if (mFailure != SZ_OK) return mFailure;
  if (mEnded) return size == 0 ? SZ_OK : fail(SZ_ERROR_DATA);
  if (!headerRead()) {
    SRes res = takeHeader(data, size);
    if (res != SZ_OK || !headerRead()) return res;
  }
  mDataFed = mDataFed || size > 0;
  SRes res = decode(data, size, false);
  return res == SZ_OK ? SZ_OK : fail(res);
}

SRes LzmaStreamDecoder::finish() {
  if (mFailure != SZ_OK) return mFailure;
  if (!headerRead()) return fail(SZ_ERROR_INPUT_EOF);
  if (mEnded) return SZ_OK;
  // Nothing at all after a header of size 0: an empty file.
  if (mUnpackSize == 0 && !mDataFed) {
    mEnded = true;
    return SZ_OK;
  }
  SRes res = decode(nullptr, 0, true);
  if (res == SZ_OK && !mEnded) res = SZ_ERROR_DATA;
  return res == SZ_OK ? SZ_OK : fail(res);
}

// Gathers header bytes from the front of data; once all are in, checks
// them and allocates the decoder.
SRes LzmaStreamDecoder::takeHeader(const Byte*& data, std::size_t& size) {
  if (size == 0) return SZ_OK;
  std::size_t n = std::min<std::size_t>(size, kHeaderSize - mHeaderBytes);
  if (n > 0) std::memcpy(mHeader + mHeaderBytes, data, n);
  mHeaderBytes += static_cast<unsigned>(n);
  data += n;
  size -= n;
  if (!headerRead()) return SZ_OK;
  SRes res = acceptHeader();
  return res == SZ_OK ? SZ_OK : fail(res);
}

SRes LzmaStreamDecoder::acceptHeader() {
  mDictionary = readLittleEndian(mHeader + 1, 4);
  mUnpackSize = readLittleEndian(mHeader + LZMA_PROPS_SIZE, 8);
  if (dictionaryInUse() > LzmaUnpacker::kMaxDictionary) return SZ_ERROR_MEM;
  SRes res = LzmaUnpacker::allocateDecoder(&mState, mHeader, mUnpackSize);
  if (res != SZ_OK) return res;
  mAllocated = true;
  if (mUnpackSize != kUnknownSize && mUnpackSize > mMaxOutput) return SZ_ERROR_OUTPUT_EOF;
  LzmaDec_Init(&mState);
  mBuffer.resize(kBufferSize);
  if (mOnHeader && !mOnHeader()) return SZ_ERROR_WRITE;
  return SZ_OK;
}

// Decodes what data holds, as far as the decoder gets. Without progress it
// waits for more input, unless input is left over (corrupt data) or the
// file has ended (atEnd: the stream stopped short).
SRes LzmaStreamDecoder::decode(const Byte* data, std::size_t size, bool atEnd) {
  if (data == nullptr) data = &kNoInput;
  while (!mEnded) {
    bool progress = false;
    SRes res = step(data, size, atEnd, progress);
    if (res != SZ_OK) return res;
    if (!mEnded && !progress) return size > 0 || atEnd ? SZ_ERROR_DATA : SZ_OK;
  }
  return SZ_OK;
}

// One call of the SDK's decoder: output space of the whole buffer, or of
// the bytes still expected when the size is known and fewer remain (the
// decoder must then finish). At the known size the stream must have ended
// cleanly, unless the decoder only waits for the bytes of an end marker.
SRes LzmaStreamDecoder::step(const Byte*& data, std::size_t& size, bool atEnd, bool& progress) {
  const bool sizeKnown = mUnpackSize != kUnknownSize;
  const unsigned long long remaining = mUnpackSize - mWritten;
  ELzmaFinishMode mode = LZMA_FINISH_ANY;
  SizeT outProcessed = mBuffer.size();
  if (sizeKnown && remaining <= mBuffer.size()) {
    mode = LZMA_FINISH_END;
    outProcessed = static_cast<SizeT>(remaining);
  }
  SizeT inProcessed = size;
  ELzmaStatus status;
  SRes res = LzmaDec_DecodeToBuf(&mState, mBuffer.data(), &outProcessed, data, &inProcessed, mode,
                                 &status);
  data += inProcessed;
  size -= inProcessed;
  if (res != SZ_OK) return res;
  if (outProcessed > mMaxOutput - mWritten) return SZ_ERROR_OUTPUT_EOF;
  if (outProcessed > 0 && mOut->Write(mOut, mBuffer.data(), outProcessed) != outProcessed)
    return SZ_ERROR_WRITE;
  mWritten += outProcessed;
  progress = inProcessed > 0 || outProcessed > 0;
  if (sizeKnown && mWritten == mUnpackSize) {
    if (endedCleanly(status)) {
      mEnded = true;
      return size == 0 ? SZ_OK : SZ_ERROR_DATA;
    }
    if (status == LZMA_STATUS_NEEDS_MORE_INPUT && !atEnd) {
      progress = false;
      return SZ_OK;
    }
    return SZ_ERROR_DATA;
  }
  if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
    if (sizeKnown) return SZ_ERROR_DATA;
    mEnded = true;
    return size == 0 ? SZ_OK : SZ_ERROR_DATA;
  }
  return SZ_OK;
}

SRes LzmaStreamDecoder::fail(SRes code) {
  mFailure = code;
  return code;
}
