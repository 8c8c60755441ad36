#include "files/LzmaUnpacker.h"

#include <string>
#include <vector>

#include "files/LittleEndian.h"
#include "files/LzmaFileStreams.h"
#include "osx/FileManager.h"
#include "osx/FileSystem.h"

const char* const kCantReadMessage = "Can not read input file";
const char* const kCantWriteMessage = "Can not write output file";
const char* const kCantAllocateMessage = "Can not allocate memory";
const char* const kDataErrorMessage = "Data error";

namespace {

using Phase = UnpackResult::Phase;

constexpr size_t kBufferSize = 1 << 16;
constexpr unsigned kHeaderSize = LZMA_PROPS_SIZE + 8;
constexpr unsigned long long kUnknownSize = ~0ULL;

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

Phase phaseFor(SRes code) {
  switch (code) {
    case SZ_ERROR_READ:
      return Phase::Read;
    case SZ_ERROR_WRITE:
      return Phase::Write;
    case SZ_ERROR_MEM:
    case SZ_ERROR_OUTPUT_EOF:
      return Phase::Limit;
    default:
      return Phase::Format;
  }
}

std::string limitMessage(unsigned long long maxOutput) {
  return "Unpacked size over the limit of " + std::to_string(maxOutput) + " bytes";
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

// Output space for one step: the whole buffer, or the bytes still expected
// when the size is known and fewer remain; the decoder must then finish.
SizeT outputSpace(bool sizeKnown, unsigned long long remaining, ELzmaFinishMode& mode) {
  mode = LZMA_FINISH_ANY;
  if (!sizeKnown || remaining > kBufferSize) return kBufferSize;
  mode = LZMA_FINISH_END;
  return static_cast<SizeT>(remaining);
}

// After the stream's end: SZ_OK when no input byte is left.
SRes requireEndOfInput(ISeqInStream* in, DecodeBuffers& buffers) {
  if (buffers.inPos != buffers.inSize) return SZ_ERROR_DATA;
  SRes res = refill(in, buffers);
  if (res != SZ_OK) return res;
  return buffers.inSize == 0 ? SZ_OK : SZ_ERROR_DATA;
}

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
  LzmaDec_Init(state);
  for (;;) {
    SRes res = refill(in, buffers);
    if (res != SZ_OK) return res;
    SizeT inProcessed = buffers.inSize - buffers.inPos;
    ELzmaFinishMode finishMode;
    SizeT outProcessed = outputSpace(sizeKnown, unpackSize - written, finishMode);
    ELzmaStatus status;
    res = LzmaDec_DecodeToBuf(state, buffers.out.data(), &outProcessed,
                              buffers.in.data() + buffers.inPos, &inProcessed, finishMode, &status);
    buffers.inPos += inProcessed;
    if (res != SZ_OK) return res;
    if (outProcessed > maxOutput - written) return SZ_ERROR_OUTPUT_EOF;
    if (out->Write(out, buffers.out.data(), outProcessed) != outProcessed) return SZ_ERROR_WRITE;
    written += outProcessed;
    if (sizeKnown && written == unpackSize) {
      if (!endedCleanly(status)) return SZ_ERROR_DATA;
      return requireEndOfInput(in, buffers);
    }
    if (status == LZMA_STATUS_FINISHED_WITH_MARK)
      return sizeKnown ? SZ_ERROR_DATA : requireEndOfInput(in, buffers);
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
  header.dictionary = readLittleEndian(header.bytes + 1, 4);
  header.unpackSize = readLittleEndian(header.bytes + LZMA_PROPS_SIZE, 8);
  return SZ_OK;
}

// A decoder allocated for a header, freed when it goes.
struct Decoder {
  CLzmaDec state;
  bool allocated = false;
  Decoder() { LzmaDec_Construct(&state); }
  ~Decoder() {
    if (allocated) LzmaDec_Free(&state, &LzmaDefaultAlloc);
  }
  SRes allocate(const Header& header) {
    SRes res = LzmaDec_Allocate(&state, header.bytes, LZMA_PROPS_SIZE, &LzmaDefaultAlloc);
    allocated = res == SZ_OK;
    return res;
  }
};

}  // namespace

SRes Decode(ISeqOutStream* out, ISeqInStream* in, unsigned long long maxOutput) {
  Header header;
  SRes res = readHeader(in, header);
  if (res != SZ_OK) return res;
  if (header.dictionary > LzmaUnpacker::kMaxDictionary) return SZ_ERROR_MEM;
  Decoder decoder;
  res = decoder.allocate(header);
  if (res != SZ_OK) return res;
  return Decode2(&decoder.state, out, in, header.unpackSize, maxOutput);
}

namespace {

// An ISeqOutStream over a descriptor of osx::FileSystem::current(), which
// the decoder feeds 64 KiB at a time, so it needs no buffer of its own.
struct FsOutStream {
  ISeqOutStream s;
  int fd = -1;
  static size_t write(void* p, const void* buf, size_t size) {
    auto* self = static_cast<FsOutStream*>(p);
    if (size == 0) return 0;
    osx::FsSize written =
        osx::FileSystem::current().write(self->fd, static_cast<const char*>(buf), size);
    return written.ok() ? written.size : 0;
  }
  FsOutStream() { s.Write = &FsOutStream::write; }
  bool open(const std::string& path) {
    osx::FsHandle handle = osx::FileSystem::current().open(
        path, osx::kFsWrite | osx::kFsCreate | osx::kFsTruncate | osx::kFsNoFollow, 0644);
    fd = handle.ok() ? handle.fd : -1;
    return fd >= 0;
  }
  // False when the close failed; true also when nothing was open.
  bool close() {
    if (fd < 0) return true;
    bool ok = osx::FileSystem::current().close(fd).ok();
    fd = -1;
    return ok;
  }
};

// The two files of one unpack, closed when it goes.
struct UnpackFiles {
  CFileSeqInStream in;
  FsOutStream out;
  UnpackFiles() {
    FileSeqInStream_CreateVTable(&in);
    File_Construct(&in.file);
  }
  ~UnpackFiles() {
    out.close();
    File_Close(&in.file);
  }
};

UnpackResult failure(SRes code, const std::string& path) {
  return UnpackResult::failure(phaseFor(code), messageFor(code), path);
}

UnpackResult unableToOpen(const std::string& path) {
  return UnpackResult::failure(Phase::Open, "Unable to open: " + path, path);
}

// Only a regular file is removed after a failure (never a device such as
// /dev/full, nor what a link points to).
bool isRegularFile(const std::string& path) {
  return osx::FileSystem::current().linkStatus(path).type == osx::FsInfo::Regular;
}

// Checks the header against the bounds and allocates the decoder.
UnpackResult prepare(const Header& header, Decoder& decoder, const UnpackLimits& limits,
                     const std::string& in) {
  if (header.dictionary > LzmaUnpacker::kMaxDictionary)
    return UnpackResult::failure(
        Phase::Limit, "LZMA dictionary too large: " + std::to_string(header.dictionary) + " bytes",
        in);
  if (header.unpackSize != kUnknownSize && header.unpackSize > limits.maxOutput)
    return UnpackResult::failure(Phase::Limit, limitMessage(limits.maxOutput), in);
  SRes res = decoder.allocate(header);
  return res == SZ_OK ? UnpackResult{} : failure(res, in);
}

// Decodes into out, which is open; closes it and answers the outcome.
UnpackResult decodeInto(UnpackFiles& files, Decoder& decoder, const Header& header,
                        const UnpackLimits& limits, const std::string& out) {
  SRes res =
      Decode2(&decoder.state, &files.out.s, &files.in.s, header.unpackSize, limits.maxOutput);
  if (!files.out.close() && res == SZ_OK) res = SZ_ERROR_WRITE;
  if (res == SZ_OK) return UnpackResult{};
  if (res == SZ_ERROR_OUTPUT_EOF)
    return UnpackResult::failure(Phase::Limit, limitMessage(limits.maxOutput), out);
  return failure(res, out);
}

}  // namespace

UnpackResult LzmaUnpacker::unpack(const std::string& in, const std::string& out,
                                  const UnpackLimits& limits) {
  UnpackFiles files;
  if (InFile_Open(&files.in.file, in.c_str()) != 0) return unableToOpen(in);
  Header header;
  SRes res = readHeader(&files.in.s, header);
  if (res != SZ_OK) return failure(res, in);
  Decoder decoder;
  UnpackResult prepared = prepare(header, decoder, limits, in);
  if (!prepared.ok()) return prepared;
  if (!files.out.open(out)) return unableToOpen(out);
  UnpackResult result = decodeInto(files, decoder, header, limits, out);
  if (!result.ok() && isRegularFile(out)) osx::FileManager::defaultManager().removeItemAtPath(out);
  return result;
}

void LzmaUnpacker::unpackFile(const File& in, const File& out, LogFile& log) {
  log << "Unpack " << in.getPath() << std::endl;
  UnpackResult result = unpack(in.getNativePath(), out.getNativePath(), UnpackLimits{});
  log << (result.ok() ? std::string("Unpack successful") : result.cause) << std::endl;
}
