/*
 * Drives minizip through one open archive handle, mZip, which open() sets and close() clears.
 * beginEntry() starts an entry for both files and directories; addFile() then streams the source
 * through copyData() and closes the entry before the next can begin. The entry count kept along
 * the way tells close() whether addZip64End() must look at the finished file and add the Zip64
 * records.
 */
#include "ZipWriter.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// The upper byte, 3, names Unix as the host system, so that unpackers read the upper half of
// external_fa as a Unix mode; the lower byte, 20, is ZIP version 2.0.
constexpr unsigned long kMadeByUnix = 3u << 8 | 20u;
constexpr unsigned kDirectoryType = 0040000;
constexpr unsigned kFileType = 0100000;

zip_fileinfo infoFor(unsigned mode) {
  zip_fileinfo info{};
  // A fixed time stamp (1 January 2000) keeps archives of the same input
  // byte-identical.
  info.tmz_date.tm_year = 2000;
  info.tmz_date.tm_mday = 1;
  // Unix modes sit in the upper 16 bits: a 0100644 file gives 0x81A40000.
  info.external_fa = static_cast<uLong>(mode) << 16;
  return info;
}

void putLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint64_t getLittleEndian(const unsigned char* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// minizip writes a Zip64 end record only for an archive past 4 GiB: with
// 65,535 entries or more below that it marks the end record's counts as
// held by a Zip64 record it does not write. This puts one (and its
// locator) before the end record of the archive at path, which holds
// entries entries and no comment; "" when done or not needed.
std::string addZip64End(const std::string& path, std::uint64_t entries) {
  constexpr std::size_t kEnd = 22, kLocator = 20;
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec || size < kEnd + kLocator) return "cannot finish " + path;
  unsigned char tail[kLocator + kEnd];
  {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(size - sizeof tail));
    if (!in.read(reinterpret_cast<char*>(tail), sizeof tail)) return "cannot finish " + path;
  }
  const unsigned char* end = tail + kLocator;
  // The end record is the file's last 22 bytes because the archive has no comment; a comment would
  // move it and fail this test.
  if (getLittleEndian(end, 4) != 0x06054b50) return "cannot finish " + path;
  if (getLittleEndian(tail, 4) == 0x07064b50) return "";  // minizip wrote one
  const std::uint64_t directorySize = getLittleEndian(end + 12, 4),
                      directoryOffset = getLittleEndian(end + 16, 4);
  const std::uint64_t at = size - kEnd;  // where the Zip64 end record goes
  std::string records;
  putLittleEndian(records, 0x06064b50, 4);
  // The fields below add up to 2 + 2 + 4 + 4 + 4 * 8 = 44; the signature and this field are not
  // counted.
  putLittleEndian(records, 44, 8);  // the bytes of the record after this field
  putLittleEndian(records, (kMadeByUnix & 0xff00) | 45, 2);
  putLittleEndian(records, 45, 2);
  putLittleEndian(records, 0, 4);
  putLittleEndian(records, 0, 4);
  putLittleEndian(records, entries, 8);
  putLittleEndian(records, entries, 8);
  putLittleEndian(records, directorySize, 8);
  putLittleEndian(records, directoryOffset, 8);
  putLittleEndian(records, 0x07064b50, 4);
  putLittleEndian(records, 0, 4);
  putLittleEndian(records, at, 8);
  putLittleEndian(records, 1, 4);
  // The write starts on top of the old end record, so a copy of it has to follow the 76 new bytes.
  records.append(reinterpret_cast<const char*>(end), kEnd);
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(at));
  if (!out.write(records.data(), static_cast<std::streamsize>(records.size())).flush())
    return "cannot finish " + path;
  return "";
}

unsigned permissionsOf(const std::string& path) {
  std::error_code ec;
  auto perms = std::filesystem::status(path, ec).permissions();
  if (ec) return 0644;
  // Drops the set-user-ID, set-group-ID and sticky bits; the caller adds the file type.
  return static_cast<unsigned>(perms) & 0777;
}

}  // namespace

ZipWriter::~ZipWriter() { close(); }

std::string ZipWriter::open(const std::string& path, int level) {
  close();
  mPath = path;
  mLevel = level;
  mEntries = 0;
  mZip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (mZip == nullptr) return "cannot create " + path;
  return "";
}

std::string ZipWriter::beginEntry(const std::string& name, unsigned mode, bool isDirectory,
                                  bool large) {
  if (mZip == nullptr) return "archive not open: " + mPath;
  zip_fileinfo info = infoFor(mode);
  // Method 0 stores the data as it is; directories have none to deflate.
  int method = isDirectory || mLevel == 0 ? 0 : Z_DEFLATED;
  int rc = zipOpenNewFileInZip4_64(mZip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   method, isDirectory ? 0 : mLevel, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                   Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, 0, large ? 1 : 0);
  if (rc != ZIP_OK) return "cannot add " + name + " to " + mPath;
  ++mEntries;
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
  // The Zip64 choice has to be made before any data is written, so it rests on the source's size;
  // 0xFFFFFFFF itself counts as large because the 32-bit field uses it as the Zip64 marker.
  std::string problem =
      beginEntry(name, kFileType | permissionsOf(sourcePath), false, size >= 0xFFFFFFFFull);
  if (problem.empty()) problem = copyData(name, sourcePath);
  // Closes the entry even after a failed copy, and keeps the earlier problem rather than replacing
  // it.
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
  // Cleared whatever zipClose answered, so a second close() or the destructor does nothing.
  mZip = nullptr;
  if (rc != ZIP_OK) return "cannot finish " + mPath;
  // The 16-bit counts in the end record reach their marker value at 65,535; 65,534 entries still
  // fit.
  return mEntries >= 0xFFFF ? addZip64End(mPath, mEntries) : "";
}
