#pragma once

#include <lzma/LzmaDec.h>

#include <cstdint>
#include <string>

#include "files/File.h"
#include "files/LogFile.h"
#include "files/UnpackLimits.h"
#include "files/UnpackResult.h"

// Log lines for the failing result codes of an LZMA unpack.
extern const char* const kCantReadMessage;
extern const char* const kCantWriteMessage;
extern const char* const kCantAllocateMessage;
extern const char* const kDataErrorMessage;

// Decompresses files in the LZMA SDK's alone layout: one properties byte,
// the dictionary size (4 bytes), the unpacked size (8 bytes, little-endian;
// all bits set for unknown, the data then ends with an end marker), then the
// compressed data.
//
// A stream must end cleanly: with a known size, the range coder must have
// finished exactly at that size (or an end marker must follow it); with an
// unknown size, the end marker must come. Either way no byte may follow.
// Anything else is a data error, whatever was written before it.
//
// A known unpacked size of 0 with no data after the header is an empty
// file.
//
// Keeps no state; any thread may call it for distinct files. Memory in use
// is the dictionary in use (dictionaryInUse: the file's, bounded by a known
// unpacked size; at most kMaxDictionary, refused before allocating when
// larger) plus two 64 KiB buffers.
class LzmaUnpacker {
 public:
  static constexpr std::uint32_t kMaxDictionary = 64u << 20;
  // The least dictionary allocated (the SDK's own least).
  static constexpr std::uint32_t kMinDictionary = 4096;

  // The dictionary a decoder allocates for a header's dictionary and
  // unpacked size: a stream of a known size never reaches back further than
  // that size, so no more than it (and at least kMinDictionary) is needed,
  // however large a dictionary the header names.
  static unsigned long long dictionaryInUse(unsigned long long dictionary,
                                            unsigned long long unpackSize);
  // Allocates state for the 5 property bytes props with the dictionary in
  // use for unpackSize; the SDK's result (SZ_ERROR_UNSUPPORTED for bad
  // properties, SZ_ERROR_MEM). The caller frees it with LzmaDec_Free.
  static SRes allocateDecoder(CLzmaDec* state, const Byte* props, unsigned long long unpackSize);

  // Decompresses the file at in into out. out is created (or truncated)
  // only once the header has been read and accepted, and removed again when
  // the unpack fails, so a failed unpack leaves no output. Never writes more
  // than the header's size, nor more than limits.maxOutput (a known size
  // above it is refused before writing). Failures: Open (in or out cannot be
  // opened; cause "Unable to open"), Read, Format (a short header, bad
  // properties, corrupt data or a stream that does not end cleanly), Limit
  // (the dictionary or the output bound), Write. The cause is the line
  // unpackFile logs. Logs nothing.
  static UnpackResult unpack(const std::string& in, const std::string& out,
                             const UnpackLimits& limits);

  // The launcher's facade: logs "Unpack <in>", then "Unpack successful"
  // only when unpack (with the default limits) succeeded, otherwise one
  // line: "Unable to open: <path>", one of the messages above, the SDK's
  // result code as a number, "LZMA dictionary too large: <n> bytes" or
  // "Unpacked size over the limit of <n> bytes".
  static void unpackFile(const File& in, const File& out, LogFile& log);
};

// Reads the 13-byte header from in, allocates the decoder and decodes the
// rest into out with Decode2, writing at most maxOutput bytes. Answers the
// SDK's result code: SZ_OK, or for example SZ_ERROR_INPUT_EOF for a short
// header, SZ_ERROR_UNSUPPORTED for bad properties, SZ_ERROR_MEM for a
// dictionary above LzmaUnpacker::kMaxDictionary or one that cannot be
// allocated, and the codes of Decode2.
SRes Decode(ISeqOutStream* out, ISeqInStream* in,
            unsigned long long maxOutput = UnpackLimits::kDefaultMaxOutput);

// Runs the decode loop of an allocated decoder over in, writing to out.
// unpackSize is the number of bytes expected, or all bits set for unknown
// (then the data must end with an end marker). Answers SZ_OK, SZ_ERROR_DATA
// (corrupt data, data that ends too early, without an end marker or not
// cleanly at the size, or bytes after the end), SZ_ERROR_OUTPUT_EOF when the
// output would pass maxOutput, the stream's read error, or SZ_ERROR_WRITE
// when out takes fewer bytes than offered.
SRes Decode2(CLzmaDec* state, ISeqOutStream* out, ISeqInStream* in, unsigned long long unpackSize,
             unsigned long long maxOutput = UnpackLimits::kDefaultMaxOutput);
