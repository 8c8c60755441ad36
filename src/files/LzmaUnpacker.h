#pragma once

#include <lzma/LzmaDec.h>

#include "files/File.h"
#include "files/LogFile.h"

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
// Keeps no state; any thread may call it for distinct files. Memory in use
// is the dictionary the file asks for plus two 64 KiB buffers.
class LzmaUnpacker {
 public:
  // Decompresses in into out (created or truncated) and logs "Unpack <in>"
  // followed by the outcome: "Unpack successful", one of the messages above,
  // or the SDK's result code as a number. When in cannot be opened nothing
  // is created. Output written before a failure stays on disk.
  static void unpackFile(const File& in, const File& out, LogFile& log);
};

// Reads the 13-byte header from in, allocates the decoder and decodes the
// rest into out with Decode2. Answers the SDK's result code: SZ_OK, or for
// example SZ_ERROR_INPUT_EOF for a short header, SZ_ERROR_UNSUPPORTED for
// bad properties, SZ_ERROR_MEM when the dictionary cannot be allocated.
SRes Decode(ISeqOutStream* out, ISeqInStream* in);

// Runs the decode loop of an allocated decoder over in, writing to out.
// unpackSize is the number of bytes expected, or all bits set for unknown
// (then the data must end with an end marker). Answers SZ_OK,
// SZ_ERROR_DATA (corrupt data, or data that ends too early or without an
// end marker), the stream's read error, or SZ_ERROR_WRITE when out takes
// fewer bytes than offered.
SRes Decode2(CLzmaDec* state, ISeqOutStream* out, ISeqInStream* in, unsigned long long unpackSize);
