/*
 * Serves the same reads from a file or from a string that holds an archive's tail. Both keep
 * mPosition as an offset in the whole archive, so callers need not tell them apart.
 */
#include "files/ZipReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t kStreamBuffer = 256 * 1024;

}  // namespace

ZipReader::~ZipReader() {
  if (mFile != nullptr) std::fclose(mFile);
}

bool ZipReader::open(const std::string& path) {
  mFile = std::fopen(path.c_str(), "rb");
  if (mFile == nullptr) return false;
  std::setvbuf(mFile, nullptr, _IOFBF, kStreamBuffer);
  if (std::fseek(mFile, 0, SEEK_END) != 0) return false;
  long end = std::ftell(mFile);
  if (end < 0) return false;
  mSize = static_cast<std::uint64_t>(end);
  // Finding the size left the stream at its end, so a first readNext gets nothing: start with
  // readAt.
  mPosition = mSize;
  return true;
}

void ZipReader::openMemory(std::string bytes, std::uint64_t start) {
  mInMemory = true;
  mMemory = std::move(bytes);
  mStart = start;
  // With start 1000 and 50 bytes, offsets 1000 to 1049 can be read and the size is 1050.
  mSize = start + mMemory.size();
  mPosition = mSize;
}

bool ZipReader::readAt(std::uint64_t offset, void* out, std::size_t n) {
  // Compares by subtraction, as offset + n could wrap.
  if (offset < mStart || offset > mSize || n > mSize - offset) return false;
  if (mInMemory) {
    mPosition = offset;
    return readNext(out, n) == n;
  }
  if (mFile == nullptr) return false;
  // A seek may discard the stream's buffer, so reads in sequence go without one.
  if (offset != mPosition) {
    if (std::fseek(mFile, static_cast<long>(offset), SEEK_SET) != 0) return false;
    mPosition = offset;
  }
  return readNext(out, n) == n;
}

std::size_t ZipReader::readNext(void* out, std::size_t n) {
  if (mInMemory) {
    std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(n, mSize - mPosition));
    if (got > 0) std::memcpy(out, mMemory.data() + (mPosition - mStart), got);
    mPosition += got;
    return got;
  }
  if (mFile == nullptr) return 0;
  std::size_t got = std::fread(out, 1, n, mFile);
  mPosition += got;
  return got;
}
