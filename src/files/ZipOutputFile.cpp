#include "files/ZipOutputFile.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kMinHole = 4096;

bool allZero(const unsigned char* p, std::size_t n) {
  return n > 0 && p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0;
}

}  // namespace

ZipOutputFile::~ZipOutputFile() { close(); }

bool ZipOutputFile::create(const std::string& path) {
  close();
  errno = 0;
  // "x": O_CREAT | O_EXCL, which also refuses a symbolic link at the path.
  mFile = std::fopen(path.c_str(), "wbx");
  mExisted = mFile == nullptr && errno == EEXIST;
  if (mFile == nullptr) return false;
  std::setvbuf(mFile, nullptr, _IONBF, 0);
  mHolePending = false;
  return true;
}

bool ZipOutputFile::write(const void* data, std::size_t n) {
  if (mFile == nullptr) return false;
  if (n == 0) return true;
  mHolePending = false;
  return std::fwrite(data, 1, n, mFile) == n;
}

bool ZipOutputFile::writeSparse(const void* data, std::size_t n) {
  if (mFile == nullptr) return false;
  if (n < kMinHole || !allZero(static_cast<const unsigned char*>(data), n)) return write(data, n);
  if (std::fseek(mFile, static_cast<long>(n), SEEK_CUR) != 0) return false;
  mHolePending = true;
  return true;
}

bool ZipOutputFile::close() {
  if (mFile == nullptr) return true;
  bool ok = true;
  // A hole at the end makes no size: write its last byte.
  if (mHolePending) ok = std::fseek(mFile, -1, SEEK_CUR) == 0 && std::fputc(0, mFile) == 0;
  ok = std::fclose(mFile) == 0 && ok;
  mFile = nullptr;
  mHolePending = false;
  return ok;
}
