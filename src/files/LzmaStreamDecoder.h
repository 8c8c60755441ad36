#pragma once

#include <lzma/LzmaDec.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "files/LzmaUnpacker.h"
#include "files/UnpackLimits.h"

// Decodes a file in the LZMA SDK's alone layout (see LzmaUnpacker) as its
// bytes arrive, in chunks of any size, with the rules and result codes of
// Decode: the 13-byte header is gathered first and checked in Decode's
// order (a dictionary in use, LzmaUnpacker::dictionaryInUse, above
// LzmaUnpacker::kMaxDictionary is SZ_ERROR_MEM, refused before allocating; then the properties, as
// the SDK allocates the decoder; then a known size above maxOutput is SZ_ERROR_OUTPUT_EOF), then
// the data is decoded into out. With a known size the stream must end
// exactly there (or with an end marker right after it); with an unknown
// size the end marker must come; any byte after the end is SZ_ERROR_DATA,
// and so is a stream that has not ended when finish() is called, except a
// known size of 0 with no byte after the header (an empty file).
//
// The first failure sticks: later calls answer it again and do nothing.
// out is borrowed and must outlive the decoder; it is given the decoded
// bytes in order, at most 64 KiB at a time, and must take all of them
// (fewer is SZ_ERROR_WRITE). onHeader, when given, runs once, after the
// header was accepted and before the first byte goes to out; answering
// false stops the decode with SZ_ERROR_WRITE. One thread at a time. Memory:
// the dictionary in use plus a 64 KiB buffer, freed with the decoder.
class LzmaStreamDecoder {
 public:
  static constexpr unsigned kHeaderSize = LZMA_PROPS_SIZE + 8;
  static constexpr unsigned long long kUnknownSize = ~0ULL;

  LzmaStreamDecoder(ISeqOutStream* out, unsigned long long maxOutput,
                    std::function<bool()> onHeader = {});
  ~LzmaStreamDecoder();
  LzmaStreamDecoder(const LzmaStreamDecoder&) = delete;
  LzmaStreamDecoder& operator=(const LzmaStreamDecoder&) = delete;

  // Takes the next size bytes of the file: SZ_OK while nothing is wrong.
  SRes feed(const Byte* data, std::size_t size);
  // The file has ended: SZ_OK when the stream ended cleanly (then every
  // byte is out), SZ_ERROR_INPUT_EOF for a short header, or the failure.
  SRes finish();

  // The header's fields, once all 13 bytes arrived.
  bool headerRead() const { return mHeaderBytes == kHeaderSize; }
  unsigned long long dictionary() const { return mDictionary; }
  unsigned long long unpackSize() const { return mUnpackSize; }
  // The dictionary allocated for the header (LzmaUnpacker::dictionaryInUse).
  unsigned long long dictionaryInUse() const {
    return LzmaUnpacker::dictionaryInUse(mDictionary, mUnpackSize);
  }
  // Bytes given to out so far.
  unsigned long long written() const { return mWritten; }

 private:
  SRes takeHeader(const Byte*& data, std::size_t& size);
  SRes acceptHeader();
  SRes decode(const Byte* data, std::size_t size, bool atEnd);
  SRes step(const Byte*& data, std::size_t& size, bool atEnd, bool& progress);
  SRes fail(SRes code);

  ISeqOutStream* mOut;
  const unsigned long long mMaxOutput;
  std::function<bool()> mOnHeader;
  CLzmaDec mState;
  bool mAllocated = false;
  Byte mHeader[kHeaderSize];
  unsigned mHeaderBytes = 0;
  unsigned long long mDictionary = 0;
  unsigned long long mUnpackSize = 0;
  unsigned long long mWritten = 0;
  bool mEnded = false;
  bool mDataFed = false;  // a byte after the header has come
  SRes mFailure = SZ_OK;
  std::vector<Byte> mBuffer;
};
