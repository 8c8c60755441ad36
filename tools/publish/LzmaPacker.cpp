/*
 * Compresses one file with the LZMA SDK and puts a 13-byte header before the data. pack() opens
 * both files, encode() sets up the encoder, and writeHeader() must run before the encoding because
 * both write to the same output stream in order. SDK result codes travel back to pack(), which
 * turns them into texts.
 */
#include "LzmaPacker.h"

#include <lzma/LzmaEnc.h>

#include <filesystem>

#include "files/LzmaFileStreams.h"

namespace {

constexpr unsigned kHeaderSize = LZMA_PROPS_SIZE + 8;

// The input and output streams of one pack, closed by the destructor.
struct PackStreams {
  CFileSeqInStream in;
  CFileOutStream out;
  // File_Construct marks both files as not open, so the destructor can run even when an open
  // failed.
  PackStreams() {
    FileSeqInStream_CreateVTable(&in);
    File_Construct(&in.file);
    FileOutStream_CreateVTable(&out);
    File_Construct(&out.file);
  }
  ~PackStreams() {
    File_Close(&in.file);
    File_Close(&out.file);
  }
};

CLzmaEncProps propsFor(int level, unsigned long long size) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = level;
  props.numThreads = 1;
  // Tells the encoder the input size so that a small file gets a smaller dictionary; sizes from
  // 0xFFFFFFFF up keep the default.
  if (size < 0xFFFFFFFFULL) props.reduceSize = static_cast<UInt32>(size);
  return props;
}

SRes writeHeader(CLzmaEncHandle encoder, PackStreams& streams, unsigned long long size) {
  Byte header[kHeaderSize];
  SizeT propsSize = LZMA_PROPS_SIZE;
  SRes res = LzmaEnc_WriteProperties(encoder, header, &propsSize);
  if (res != SZ_OK) return res;
  // Lowest byte first: a size of 300 (0x12C) is stored as 2C 01 and six zero bytes.
  for (unsigned i = 0; i < 8; ++i) header[LZMA_PROPS_SIZE + i] = Byte(size >> (8 * i));
  if (streams.out.s.Write(&streams.out.s, header, kHeaderSize) != kHeaderSize)
    return SZ_ERROR_WRITE;
  return SZ_OK;
}

SRes encode(PackStreams& streams, int level, unsigned long long size) {
  CLzmaEncHandle encoder = LzmaEnc_Create(&LzmaDefaultAlloc);
  if (encoder == nullptr) return SZ_ERROR_MEM;
  CLzmaEncProps props = propsFor(level, size);
  SRes res = LzmaEnc_SetProps(encoder, &props);
  if (res == SZ_OK) res = writeHeader(encoder, streams, size);
  if (res == SZ_OK)
    res = LzmaEnc_Encode(encoder, &streams.out.s, &streams.in.s, nullptr, &LzmaDefaultAlloc,
                         &LzmaDefaultAlloc);
  LzmaEnc_Destroy(encoder, &LzmaDefaultAlloc, &LzmaDefaultAlloc);
  return res;
}

}  // namespace

std::string LzmaPacker::pack(const std::string& in, const std::string& out, int level) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(in, ec)) return "no such file: " + in;
  // This size enters the header before the data is read, so the input must not change during
  // packing.
  unsigned long long size = std::filesystem::file_size(in, ec);
  if (ec) return "cannot read: " + in;
  PackStreams streams;
  if (InFile_Open(&streams.in.file, in.c_str()) != 0) return "cannot read: " + in;
  if (OutFile_Open(&streams.out.file, out.c_str()) != 0) return "cannot write: " + out;
  SRes res = encode(streams, level, size);
  if (res == SZ_ERROR_READ) return "cannot read: " + in;
  // Closed here and not left to the destructor, because a late write error shows in the result of
  // the close.
  if (File_Close(&streams.out.file) != 0 || res == SZ_ERROR_WRITE) return "cannot write: " + out;
  if (res != SZ_OK) return "the LZMA encoder failed with code " + std::to_string(res);
  return "";
}
