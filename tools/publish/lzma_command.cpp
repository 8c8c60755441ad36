// fernwatch-publish lzma IN OUT [--level 0-9]: packs a file into the LZMA
// alone layout the launcher reads (properties, dictionary size, the known
// unpacked size, no end marker), with the LZMA SDK's encoder.
#include <lzma/LzmaEnc.h>

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "PublishCommands.h"
#include "files/LzmaFileStreams.h"

namespace {

constexpr unsigned kHeaderSize = LZMA_PROPS_SIZE + 8;

// The input and output files of one run, closed by the destructor.
struct PackFiles {
  CFileSeqInStream in;
  CFileOutStream out;
  PackFiles() {
    FileSeqInStream_CreateVTable(&in);
    File_Construct(&in.file);
    FileOutStream_CreateVTable(&out);
    File_Construct(&out.file);
  }
  ~PackFiles() {
    File_Close(&in.file);
    File_Close(&out.file);
  }
};

CLzmaEncProps propsFor(int level, unsigned long long size) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = level;
  props.numThreads = 1;
  // A smaller input needs no larger dictionary; the decoder allocates it all.
  if (size < 0xFFFFFFFFULL) props.reduceSize = static_cast<UInt32>(size);
  return props;
}

// Writes the header and the compressed data; an SDK result code.
SRes encode(PackFiles& files, int level, unsigned long long size) {
  CLzmaEncHandle encoder = LzmaEnc_Create(&LzmaDefaultAlloc);
  if (encoder == nullptr) return SZ_ERROR_MEM;
  CLzmaEncProps props = propsFor(level, size);
  Byte header[kHeaderSize];
  SizeT propsSize = LZMA_PROPS_SIZE;
  SRes res = LzmaEnc_SetProps(encoder, &props);
  if (res == SZ_OK) res = LzmaEnc_WriteProperties(encoder, header, &propsSize);
  for (unsigned i = 0; i < 8; ++i) header[LZMA_PROPS_SIZE + i] = Byte(size >> (8 * i));
  if (res == SZ_OK && files.out.s.Write(&files.out.s, header, kHeaderSize) != kHeaderSize)
    res = SZ_ERROR_WRITE;
  if (res == SZ_OK)
    res = LzmaEnc_Encode(encoder, &files.out.s, &files.in.s, nullptr, &LzmaDefaultAlloc,
                         &LzmaDefaultAlloc);
  LzmaEnc_Destroy(encoder, &LzmaDefaultAlloc, &LzmaDefaultAlloc);
  return res;
}

int fail(const std::string& problem) {
  std::cerr << "fernwatch-publish lzma: " << problem << std::endl;
  return 1;
}

int pack(const std::string& in, const std::string& out, int level) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(in, ec)) return fail("no such file: " + in);
  unsigned long long size = std::filesystem::file_size(in, ec);
  if (ec) return fail("cannot read: " + in);
  PackFiles files;
  if (InFile_Open(&files.in.file, in.c_str()) != 0) return fail("cannot read: " + in);
  if (OutFile_Open(&files.out.file, out.c_str()) != 0) return fail("cannot write: " + out);
  SRes res = encode(files, level, size);
  if (res == SZ_ERROR_READ) return fail("cannot read: " + in);
  if (File_Close(&files.out.file) != 0 || res == SZ_ERROR_WRITE)
    return fail("cannot write: " + out);
  if (res != SZ_OK) return fail("encoder failed with code " + std::to_string(res));
  return 0;
}

PublishCommand lzmaCommand("lzma", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("lzma", "Pack a file into the LZMA layout the launcher reads");
  auto in = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  auto level = std::make_shared<int>(5);
  cmd->add_option("IN", *in, "The file to pack")->required();
  cmd->add_option("OUT", *out, "The LZMA file to write")->required();
  cmd->add_option("--level", *level, "Compression level, 0 (fast) to 9 (small)")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  cmd->callback([in, out, level] { throw CLI::RuntimeError(pack(*in, *out, *level)); });
});

}  // namespace
