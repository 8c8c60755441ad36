#include "files/LzmaUnpacker.h"

#include <string>
#include <vector>

#include "files/LzmaFileStreams.h"

const char* const kCantReadMessage = "Can not read input file";
const char* const kCantWriteMessage = "Can not write output file";
const char* const kCantAllocateMessage = "Can not allocate memory";
const char* const kDataErrorMessage = "Data error";

namespace {

constexpr size_t kBufferSize = 1 << 16;
constexpr unsigned kHeaderSize = LZMA_PROPS_SIZE + 8;
constexpr unsigned long long kUnknownSize = ~0ULL;

unsigned long long readLittleEndian64(const Byte* bytes) {
  unsigned long long value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

std::string messageFor(SRes code) {
  switch (code) {
    case SZ_OK:
      return "Unpack successful";
    case SZ_ERROR_DATA:
      return kDataErrorMessage;
    case SZ_ERROR_MEM:
      return kCantAllocateMessage;
    case SZ_ERROR_READ:
      return kCantReadMessage;
    case SZ_ERROR_WRITE:
      return kCantWriteMessage;
    default:
      return std::to_string(code);
  }
}

// Input and output space of the decode loop.
struct DecodeBuffers {
  std::vector<Byte> in = std::vector<Byte>(kBufferSize);
  std::vector<Byte> out = std::vector<Byte>(kBufferSize);
  size_t inPos = 0;
  size_t inSize = 0;
};

SRes refill(ISeqInStream* in, DecodeBuffers& buffers) {
  if (buffers.inPos != buffers.inSize) return SZ_OK;
  buffers.inSize = kBufferSize;
  buffers.inPos = 0;
  return in->Read(in, buffers.in.data(), &buffers.inSize);
}

}  // namespace

namespace {

// Output space for one step: the whole buffer, or the bytes still expected
// when the size is known and fewer remain; the decoder must then finish.
SizeT outputSpace(bool sizeKnown, unsigned long long remaining, ELzmaFinishMode& mode) {
  mode = LZMA_FINISH_ANY;
  if (!sizeKnown || remaining >= kBufferSize) return kBufferSize;
  mode = LZMA_FINISH_END;
  return static_cast<SizeT>(remaining);
}

}  // namespace

SRes Decode2(CLzmaDec* state, ISeqOutStream* out, ISeqInStream* in, unsigned long long unpackSize) {
  const bool sizeKnown = unpackSize != kUnknownSize;
  DecodeBuffers buffers;
  LzmaDec_Init(state);
  for (;;) {
    SRes res = refill(in, buffers);
    if (res != SZ_OK) return res;
    SizeT inProcessed = buffers.inSize - buffers.inPos;
    ELzmaFinishMode finishMode;
    SizeT outProcessed = outputSpace(sizeKnown, unpackSize, finishMode);
    ELzmaStatus status;
    res = LzmaDec_DecodeToBuf(state, buffers.out.data(), &outProcessed,
                              buffers.in.data() + buffers.inPos, &inProcessed, finishMode, &status);
    buffers.inPos += inProcessed;
    unpackSize -= outProcessed;
    if (out->Write(out, buffers.out.data(), outProcessed) != outProcessed) return SZ_ERROR_WRITE;
    if (res != SZ_OK || (sizeKnown && unpackSize == 0)) return res;
    if (inProcessed == 0 && outProcessed == 0) {
      return (sizeKnown || status != LZMA_STATUS_FINISHED_WITH_MARK) ? SZ_ERROR_DATA : res;
    }
  }
}

SRes Decode(ISeqOutStream* out, ISeqInStream* in) {
  Byte header[kHeaderSize];
  SRes res = SeqInStream_Read(in, header, sizeof(header));
  if (res != SZ_OK) return res;
  unsigned long long unpackSize = readLittleEndian64(header + LZMA_PROPS_SIZE);
  CLzmaDec state;
  LzmaDec_Construct(&state);
  res = LzmaDec_Allocate(&state, header, LZMA_PROPS_SIZE, &LzmaDefaultAlloc);
  if (res != SZ_OK) return res;
  res = Decode2(&state, out, in, unpackSize);
  LzmaDec_Free(&state, &LzmaDefaultAlloc);
  return res;
}

namespace {

// The two files of one unpack, each closed by closeFiles.
struct UnpackFiles {
  CFileSeqInStream in;
  CFileOutStream out;
  UnpackFiles() {
    FileSeqInStream_CreateVTable(&in);
    File_Construct(&in.file);
    FileOutStream_CreateVTable(&out);
    File_Construct(&out.file);
  }
};

bool openFiles(UnpackFiles& files, const File& in, const File& out, LogFile& log) {
  if (InFile_Open(&files.in.file, in.getNativePath().c_str()) != 0) {
    log << "Unable to open: " << in.getPath() << std::endl;
    return false;
  }
  if (OutFile_Open(&files.out.file, out.getNativePath().c_str()) != 0) {
    log << "Unable to open: " << out.getPath() << std::endl;
    File_Close(&files.in.file);
    return false;
  }
  return true;
}

// Closes both files; output that could not be flushed turns success into a
// write error.
SRes closeFiles(UnpackFiles& files, SRes code) {
  if (File_Close(&files.out.file) != 0 && code == SZ_OK) code = SZ_ERROR_WRITE;
  File_Close(&files.in.file);
  return code;
}

}  // namespace

void LzmaUnpacker::unpackFile(const File& in, const File& out, LogFile& log) {
  log << "Unpack " << in.getPath() << std::endl;
  UnpackFiles files;
  if (!openFiles(files, in, out, log)) return;
  SRes code = Decode(&files.out.s, &files.in.s);
  code = closeFiles(files, code);
  log << messageFor(code) << std::endl;
}
