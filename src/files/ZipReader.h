#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Random reads from one archive file through a C stream with a large
// buffer (or from the end of an archive held in memory). Reads that follow each other need no seek,
// so an archive whose entries are read in order costs one read call per buffer or per large entry.
// Owns the stream; one thread at a time.
class ZipReader {
 public:
  ZipReader() = default;
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens path for reading; false when it cannot be opened.
  bool open(const std::string& path);
  // Reads from memory instead: bytes are the end of an archive, starting
  // at offset start of it; offsets before start cannot be read.
  void openMemory(std::string bytes, std::uint64_t start);
  // The file's size in bytes, known after open.
  std::uint64_t size() const { return mSize; }
  // The first offset that can be read (0 for a file).
  std::uint64_t start() const { return mStart; }
  // Reads exactly n bytes at offset into out; false on a read error or
  // when the file ends first.
  bool readAt(std::uint64_t offset, void* out, std::size_t n);
  // Reads up to n bytes at the current position (after the last read);
  // answers the count, 0 at the end or on an error.
  std::size_t readNext(void* out, std::size_t n);
  // The position of the next readNext.
  std::uint64_t position() const { return mPosition; }

 private:
  std::FILE* mFile = nullptr;
  bool mInMemory = false;
  std::string mMemory;
  std::uint64_t mStart = 0;
  std::uint64_t mSize = 0;
  std::uint64_t mPosition = 0;
};
