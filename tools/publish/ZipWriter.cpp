/*
 * Streams files into a ZIP archive through minizip. open() sets mZip, each add call opens one
 * entry with beginEntry(), fills it and closes it before the next may start, and close() writes
 * the end of the archive and clears mZip, the sign that nothing is open.
 */
#include "ZipWriter.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// In ZIP's "version made by" field the upper byte 3 means Unix and the lower byte 20 means version
// 2.0, together 788; it tells readers to take the mode from external_fa.
constexpr unsigned long kMadeByUnix = 3u << 8 | 20u;
constexpr unsigned kDirectoryType = 0040000;
constexpr unsigned kFileType = 0100000;

zip_fileinfo infoFor(unsigned mode) {
  zip_fileinfo info{};
  // A fixed time stamp (1 January 2000) keeps archives of the same input
  // byte-identical.
  info.tmz_date.tm_year = 2000;
  info.tmz_date.tm_mday = 1;
  // Unix modes sit in the upper 16 bits: 0100755 becomes 0x81ED0000.
  info.external_fa = static_cast<uLong>(mode) << 16;
  return info;
}

unsigned permissionsOf(const std::string& path) {
  std::error_code ec;
  auto perms = std::filesystem::status(path, ec).permissions();
  if (ec) return 0644;
  return static_cast<unsigned>(perms) & 0777;
}

}  // namespace

ZipWriter::~ZipWriter() { close(); }

std::string ZipWriter::open(const std::string& path, int level) {
  close();
  mPath = path;
  mLevel = level;
  mZip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (mZip == nullptr) return "cannot create " + path;
  return "";
}

std::string ZipWriter::beginEntry(const std::string& name, unsigned mode, bool isDirectory,
                                  bool large) {
  if (mZip == nullptr) return "archive not open: " + mPath;
  zip_fileinfo info = infoFor(mode);
  int method = isDirectory || mLevel == 0 ? 0 : Z_DEFLATED;
  // Negative window bits give raw deflate without a zlib header, as ZIP requires.
  int rc = zipOpenNewFileInZip4_64(mZip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   method, isDirectory ? 0 : mLevel, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                   Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, 0, large ? 1 : 0);
  if (rc != ZIP_OK) return "cannot add " + name + " to " + mPath;
  return "";
}

std::string ZipWriter::addDirectory(const std::string& name) {
  std::string problem = beginEntry(name, kDirectoryType | 0755, true, false);
  if (!problem.empty()) return problem;
  if (zipCloseFileInZip(mZip) != ZIP_OK) return "cannot add " + name + " to " + mPath;
  return "";
}

std::string ZipWriter::addFile(const std::string& name, const std::string& sourcePath) {
  std::error_code ec;
  auto size = std::filesystem::file_size(sourcePath, ec);
  if (ec) return "cannot read " + sourcePath;
  // Zip64 must be chosen before any data is written; 0xFFFFFFFF itself is included because ZIP
  // reserves it as a marker.
  std::string problem =
      beginEntry(name, kFileType | permissionsOf(sourcePath), false, size >= 0xFFFFFFFFull);
  if (problem.empty()) problem = copyData(name, sourcePath);
  // Closes the entry after a failed copy too, keeping the first problem's text.
  if (zipCloseFileInZip(mZip) != ZIP_OK && problem.empty())
    problem = "cannot add " + name + " to " + mPath;
  return problem;
}

std::string ZipWriter::copyData(const std::string& name, const std::string& sourcePath) {
  std::ifstream in(sourcePath, std::ios::binary);
  if (!in) return "cannot read " + sourcePath;
  std::vector<char> buffer(64 * 1024);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    auto got = static_cast<unsigned>(in.gcount());
    if (got > 0 && zipWriteInFileInZip(mZip, buffer.data(), got) != ZIP_OK)
      return "cannot write " + name + " to " + mPath;
  }
  if (in.bad()) return "cannot read " + sourcePath;
  return "";
}

std::string ZipWriter::close() {
  if (mZip == nullptr) return "";
  int rc = zipClose(mZip, nullptr);
  // zipClose() frees the handle even on failure, so the destructor must not pass it in again.
  mZip = nullptr;
  if (rc != ZIP_OK) return "cannot finish " + mPath;
  return "";
}
