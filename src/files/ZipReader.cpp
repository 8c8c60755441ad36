#include "files/ZipReader.h"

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
  mPosition = mSize;
  return true;
}

bool ZipReader::readAt(std::uint64_t offset, void* out, std::size_t n) {
  if (mFile == nullptr || offset > mSize || n > mSize - offset) return false;
  if (offset != mPosition) {
    if (std::fseek(mFile, static_cast<long>(offset), SEEK_SET) != 0) return false;
    mPosition = offset;
  }
  return readNext(out, n) == n;
}

std::size_t ZipReader::readNext(void* out, std::size_t n) {
  if (mFile == nullptr) return 0;
  std::size_t got = std::fread(out, 1, n, mFile);
  mPosition += got;
  return got;
}
