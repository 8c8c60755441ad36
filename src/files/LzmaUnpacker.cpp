/*
 * Unpacks an LZMA file in two stages: the 13-byte header is read and judged first, then the rest
 * goes through one decode loop. LzmaUnpacker::unpack works on paths and turns SDK codes into
 * UnpackResult values, while Decode does the same work on streams and answers the bare codes; both
 * end in Decode2. The decoder is allocated between the two stages, from a dictionary size that
 * dictionaryInUse may have lowered. unpack opens the output only after the header has passed, so a
 * refused header leaves an existing output file untouched.
 */
#include "files/LzmaUnpacker.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/LittleEndian.h"
#include "files/LzmaFileOut.h"
#include "files/LzmaFileStreams.h"
#include "files/LzmaResult.h"
#include "osx/FileManager.h"
#include "osx/FileSystem.h"

// A const at namespace scope is local to its source file unless declared extern before, so these
// four rely on the header's declarations to be visible elsewhere.
const char* const kCantReadMessage = "Can not read input file";
const char* const kCantWriteMessage = "Can not write output file";
const char* const kCantAllocateMessage = "Can not allocate memory";
const char* const kDataErrorMessage = "Data error";

namespace {

constexpr size_t kBufferSize = 1 << 16;
constexpr unsigned kHeaderSize = LZMA_PROPS_SIZE + 8;
constexpr unsigned long long kUnknownSize = ~0ULL;

// Input and output space of the decode loop.
struct DecodeBuffers {
  std::vector<Byte> in = std::vector<Byte>(kBufferSize);
  std::vector<Byte> out = std::vector<Byte>(kBufferSize);
  size_t inPos = 0;
  size_t inSize = 0;
};

// Reads only once the buffer is used up, so unread bytes are not overwritten. An inSize of 0
// afterwards means that the input has ended.
SRes refill(ISeqInStream* in, DecodeBuffers& buffers) {
  if (buffers.inPos != buffers.inSize) return SZ_OK;
  buffers.inSize = kBufferSize;
  buffers.inPos = 0;
  return in->Read(in, buffers.in.data(), &buffers.inSize);
}

// Output space for one step: the whole buffer, or the bytes still expected
// when the size is known and fewer remain; the decoder must then finish.
SizeT outputSpace(bool sizeKnown, unsigned long long remaining, ELzmaFinishMode& mode) {
  // For 100000 bytes the first step may fill 65536 in any state; once those are written, the
  // remaining 34464 are asked for with LZMA_FINISH_END, which makes the decoder check that the
  // stream can end there.
  mode = LZMA_FINISH_ANY;
  if (!sizeKnown || remaining > kBufferSize) return kBufferSize;
  mode = LZMA_FINISH_END;
  return static_cast<SizeT>(remaining);
}

// After the stream's end: SZ_OK when no input byte is left.
SRes requireEndOfInput(ISeqInStream* in, DecodeBuffers& buffers) {
  if (buffers.inPos != buffers.inSize) return SZ_ERROR_DATA;
  // The buffer may have run out exactly at the stream's end while the file goes on, so one more
  // read decides.
  SRes res = refill(in, buffers);
  if (res != SZ_OK) return res;
  return buffers.inSize == 0 ? SZ_OK : SZ_ERROR_DATA;
}

// Without an end marker the SDK can only say that the stream may be finished here; that is enough
// when the size is known and reached.
bool endedCleanly(ELzmaStatus status) {
  return status == LZMA_STATUS_FINISHED_WITH_MARK ||
         status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK;
}

}  // namespace

SRes Decode2(CLzmaDec* state, ISeqOutStream* out, ISeqInStream* in, unsigned long long unpackSize,
             unsigned long long maxOutput) {
  const bool sizeKnown = unpackSize != kUnknownSize;
  if (sizeKnown && unpackSize > maxOutput) return SZ_ERROR_OUTPUT_EOF;
  unsigned long long written = 0;
  DecodeBuffers buffers;
  // Allocation does not reset the decoding state; without this call the decoder would start from
  // undefined values.
  LzmaDec_Init(state);
  for (;;) {
    SRes res = refill(in, buffers);
    if (res != SZ_OK) return res;
    SizeT inProcessed = buffers.inSize - buffers.inPos;
    ELzmaFinishMode finishMode;
    // For an unknown size the difference means nothing, and outputSpace ignores it.
    SizeT outProcessed = outputSpace(sizeKnown, unpackSize - written, finishMode);
    ELzmaStatus status;
    res = LzmaDec_DecodeToBuf(state, buffers.out.data(), &outProcessed,
                              buffers.in.data() + buffers.inPos, &inProcessed, finishMode, &status);
    buffers.inPos += inProcessed;
    if (res != SZ_OK) return res;
    // Tested before the write, so the step that would pass the bound writes none of its bytes.
    // written never exceeds maxOutput here, so the subtraction cannot wrap.
    if (outProcessed > maxOutput - written) return SZ_ERROR_OUTPUT_EOF;
    if (out->Write(out, buffers.out.data(), outProcessed) != outProcessed) return SZ_ERROR_WRITE;
    written += outProcessed;
    if (sizeKnown && written == unpackSize) {
      // Nothing at all after a header of size 0: an empty file.
      if (unpackSize == 0 && buffers.inSize == 0) return SZ_OK;
      // The right number of bytes is not enough: a stream that would still produce more has
      // another status here and is refused.
      if (!endedCleanly(status)) return SZ_ERROR_DATA;
      return requireEndOfInput(in, buffers);
    }
    // A marker ends a stream of unknown size, but with a known size it has come too early, as the
    // full size was handled above.
    if (status == LZMA_STATUS_FINISHED_WITH_MARK)
      return sizeKnown ? SZ_ERROR_DATA : requireEndOfInput(in, buffers);
    // No progress in either direction means that the input ended in the middle of the stream;
    // without this test the loop would never end.
    if (inProcessed == 0 && outProcessed == 0) return SZ_ERROR_DATA;
  }
}

namespace {

// The header's fields, once read and checked.
struct Header {
  Byte bytes[kHeaderSize];
  unsigned long long dictionary = 0;
  unsigned long long unpackSize = 0;
};

SRes readHeader(ISeqInStream* in, Header& header) {
  SRes res = SeqInStream_Read(in, header.bytes, kHeaderSize);
  if (res != SZ_OK) return res;
  // Byte 0 holds the properties, bytes 1 to 4 the dictionary and bytes 5 to 12 the unpacked size.
  header.dictionary = readLittleEndian(header.bytes + 1, 4);
  header.unpackSize = readLittleEndian(header.bytes + LZMA_PROPS_SIZE, 8);
  return SZ_OK;
}

// A decoder allocated for a header, freed when it goes.
struct Decoder {
  CLzmaDec state;
  bool allocated = false;
  // LzmaDec_Allocate looks at the pointers already in the state, so they must be cleared first.
  Decoder() { LzmaDec_Construct(&state); }
  ~Decoder() {
    if (allocated) LzmaDec_Free(&state, &LzmaDefaultAlloc);
  }
  SRes allocate(const Header& header) {
    SRes res = LzmaUnpacker::allocateDecoder(&state, header.bytes, header.unpackSize);
    allocated = res == SZ_OK;
    return res;
  }
};

}  // namespace

unsigned long long LzmaUnpacker::dictionaryInUse(unsigned long long dictionary,
                                                 unsigned long long unpackSize) {
  // A dictionary of 64 MiB with a size of 1,000,000 gives 1,000,000, and with a size of 100 gives
  // 4096. The result is never above the dictionary passed in.
  if (unpackSize == kUnknownSize || unpackSize >= dictionary) return dictionary;
  return unpackSize > kMinDictionary ? unpackSize
                                     : std::min<unsigned long long>(dictionary, kMinDictionary);
}

SRes LzmaUnpacker::allocateDecoder(CLzmaDec* state, const Byte* props,
                                   unsigned long long unpackSize) {
  Byte bounded[LZMA_PROPS_SIZE];
  std::memcpy(bounded, props, LZMA_PROPS_SIZE);
  const unsigned long long dictionary = dictionaryInUse(readLittleEndian(props + 1, 4), unpackSize);
  // Puts the lowered dictionary into the copy, lowest byte first, and keeps the properties byte.
  // It fits in four bytes because it is at most the value read from them.
  for (int i = 0; i < 4; ++i) bounded[1 + i] = static_cast<Byte>(dictionary >> (8 * i));
  return LzmaDec_Allocate(state, bounded, LZMA_PROPS_SIZE, &LzmaDefaultAlloc);
}

SRes Decode(ISeqOutStream* out, ISeqInStream* in, unsigned long long maxOutput) {
  Header header;
  SRes res = readHeader(in, header);
  if (res != SZ_OK) return res;
  // Must come before the allocation, since the header alone decides how much memory is asked for.
  if (LzmaUnpacker::dictionaryInUse(header.dictionary, header.unpackSize) >
      LzmaUnpacker::kMaxDictionary)
    return SZ_ERROR_MEM;
  Decoder decoder;
  res = decoder.allocate(header);
  if (res != SZ_OK) return res;
  return Decode2(&decoder.state, out, in, header.unpackSize, maxOutput);
}

namespace {

// The two files of one unpack, closed when it goes.
struct UnpackFiles {
  CFileSeqInStream in;
  LzmaFileOut out;
  // Both calls come before the first possible return, so the destructor can close an input that
  // was never opened.
  UnpackFiles() {
    FileSeqInStream_CreateVTable(&in);
    File_Construct(&in.file);
  }
  ~UnpackFiles() {
    out.close();
    File_Close(&in.file);
  }
};

// Only a regular file is removed after a failure (never a device such as
// /dev/full, nor what a link points to).
bool isRegularFile(const std::string& path) {
  return osx::FileSystem::current().linkStatus(path).type == osx::FsInfo::Regular;
}

// Checks the header against the bounds and allocates the decoder.
UnpackResult prepare(const Header& header, Decoder& decoder, const UnpackLimits& limits,
                     const std::string& in) {
  const unsigned long long dictionary =
      LzmaUnpacker::dictionaryInUse(header.dictionary, header.unpackSize);
  if (dictionary > LzmaUnpacker::kMaxDictionary)
    return lzmaresult::dictionaryTooLarge(dictionary, in);
  // Tested before the decoder is allocated, so a header that is both over the limit and has bad
  // properties is reported as over the limit.
  if (header.unpackSize != kUnknownSize && header.unpackSize > limits.maxOutput)
    return lzmaresult::overLimit(limits.maxOutput, in);
  SRes res = decoder.allocate(header);
  return res == SZ_OK ? UnpackResult{} : lzmaresult::failure(res, in);
}

// Decodes into out, which is open; closes it and answers the outcome.
UnpackResult decodeInto(UnpackFiles& files, Decoder& decoder, const Header& header,
                        const UnpackLimits& limits, const std::string& out) {
  SRes res =
      Decode2(&decoder.state, files.out.stream(), &files.in.s, header.unpackSize, limits.maxOutput);
  // close comes first in the condition so that it runs after a failed decode too. Its own failure
  // counts only when decoding succeeded; otherwise the earlier code is kept.
  if (!files.out.close() && res == SZ_OK) res = SZ_ERROR_WRITE;
  if (res == SZ_OK) return UnpackResult{};
  if (res == SZ_ERROR_OUTPUT_EOF) return lzmaresult::overLimit(limits.maxOutput, out);
  return lzmaresult::failure(res, out);
}

}  // namespace

UnpackResult LzmaUnpacker::unpack(const std::string& in, const std::string& out,
                                  const UnpackLimits& limits) {
  UnpackFiles files;
  if (InFile_Open(&files.in.file, in.c_str()) != 0) return lzmaresult::unableToOpen(in);
  Header header;
  SRes res = readHeader(&files.in.s, header);
  if (res != SZ_OK) return lzmaresult::failure(res, in);
  Decoder decoder;
  UnpackResult prepared = prepare(header, decoder, limits, in);
  if (!prepared.ok()) return prepared;
  if (!files.out.open(out)) return lzmaresult::unableToOpen(out);
  UnpackResult result = decodeInto(files, decoder, header, limits, out);
  // decodeInto has already closed the file. The failures above return before this point, so
  // nothing is removed for an output that could not be opened.
  if (!result.ok() && isRegularFile(out)) osx::FileManager::defaultManager().removeItemAtPath(out);
  return result;
}

void LzmaUnpacker::unpackFile(const File& in, const File& out, LogFile& log) {
  log << "Unpack " << in.getPath() << std::endl;
  UnpackResult result = unpack(in.getNativePath(), out.getNativePath(), UnpackLimits{});
  log << (result.ok() ? std::string("Unpack successful") : result.cause) << std::endl;
}
