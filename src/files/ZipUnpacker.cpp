#include "files/ZipUnpacker.h"

#include <minizip/unzip.h>

#include <cstring>
#include <ios>
#include <string>

#include "osx/FileManager.h"

namespace {

constexpr unsigned kNameBufferSize = 512;
constexpr unsigned kReadSize = 8192;
constexpr unsigned kEndRecordSize = 22;

// Name suffix of the file an entry is written to before it replaces its target.
const char* const kPartialSuffix = ".unzip.tmp";

bool hasDotDotComponent(const std::string& name) {
  std::string path = sanitizeFilePath(name, false);
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

bool isDirectoryName(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Names that cannot be placed safely below the destination: empty once the
// slashes are gone, cut off by the name buffer, holding a zero byte, or
// climbing out with "..".
bool isUnsafeName(const std::string& name, const unz_file_info64& info) {
  if (info.size_filename >= kNameBufferSize || name.size() != info.size_filename) return true;
  return sanitizeFilePath(name, true).empty() || hasDotDotComponent(name);
}

// Reads the entry's data into out; false after logging a read error.
bool copyEntryData(unzFile archive, File& out, LogFile& log) {
  char buffer[kReadSize];
  for (;;) {
    int n = unzReadCurrentFile(archive, buffer, kReadSize);
    if (n == 0) return true;
    if (n < 0) {
      log << "Unpack error: " << n << std::endl;
      return false;
    }
    out.write(buffer, static_cast<std::size_t>(n));
  }
}

// Writes the open entry to partial and closes the entry; true when all of
// it was written and its checksum matched.
bool writePartial(unzFile archive, File& partial, const File& target, LogFile& log) {
  bool copied = copyEntryData(archive, partial, log);
  partial.close();
  int closed = unzCloseCurrentFile(archive);
  if (!copied) return false;
  if (closed != UNZ_OK) {
    log << "Unpack error: " << closed << std::endl;
    return false;
  }
  if (partial.stream().fail()) {
    log << "Could not write destination file: " << target.getPath() << std::endl;
    return false;
  }
  return true;
}

bool replaceTarget(const File& partial, const File& target, LogFile& log) {
  if (osx::FileManager::defaultManager().replaceItemAtPath(target.getPath(), partial.getPath()))
    return true;
  log << "Could not write destination file: " << target.getPath() << std::endl;
  return false;
}

// Opens the partial file for target; false (entry closed) after logging.
bool openPartial(unzFile archive, File& partial, const File& target, LogFile& log) {
  if (!target.isDirectory()) {
    partial.openFile(std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
    if (partial.isFileOpen()) return true;
  }
  log << "Could not open destination file: " << target.getPath() << std::endl;
  unzCloseCurrentFile(archive);
  return false;
}

bool extractFile(unzFile archive, const File& target, LogFile& log) {
  if (unzOpenCurrentFile(archive) != UNZ_OK) {
    log << "Could not open file: " << target.getPath() << std::endl;
    return false;
  }
  File partial(target.getPath() + kPartialSuffix);
  if (!openPartial(archive, partial, target, log)) return false;
  if (writePartial(archive, partial, target, log) && replaceTarget(partial, target, log))
    return true;
  partial.remove();
  return false;
}

// Extracts the archive's current entry; false when the unpack must stop.
bool extractEntry(unzFile archive, const File& destDir, LogFile& log) {
  char name[kNameBufferSize] = {};
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(archive, &info, name, kNameBufferSize - 1, nullptr, 0, nullptr, 0) !=
      UNZ_OK) {
    log << "Could not read file info: " << name << std::endl;
    return false;
  }
  std::string entry(name);
  if (isUnsafeName(entry, info)) return true;
  File target(destDir, sanitizeFilePath(entry, true));
  if (!isDirectoryName(entry)) return extractFile(archive, target, log);
  target.mkDirs();
  return true;
}

// minizip does not find an end record that starts the file, which is
// exactly the archive without entries; such an archive is recognised here.
bool isEmptyArchive(const File& zip) {
  File file(zip);
  file.openFile(std::ios_base::in | std::ios_base::binary);
  unsigned char record[kEndRecordSize];
  if (!file.isFileOpen() || !file.stream().read(reinterpret_cast<char*>(record), kEndRecordSize))
    return false;
  file.stream().seekg(0, std::ios_base::end);
  const std::streamoff size = file.stream().tellg();
  const unsigned entries = record[8] | record[9] | record[10] | record[11];
  const unsigned commentLength = record[20] | (record[21] << 8);
  return std::memcmp(record, "PK\x05\x06", 4) == 0 && entries == 0 &&
         size == static_cast<std::streamoff>(kEndRecordSize + commentLength);
}

bool extractEntries(unzFile archive, const File& destDir, LogFile& log) {
  unz_global_info global;
  if (unzGetGlobalInfo(archive, &global) != UNZ_OK) {
    log << "Could not read file global info" << std::endl;
    return false;
  }
  for (uLong i = 0; i < global.number_entry; ++i) {
    if (!extractEntry(archive, destDir, log)) return false;
    if (i + 1 < global.number_entry && unzGoToNextFile(archive) != UNZ_OK) return false;
  }
  return true;
}

}  // namespace

void ZipUnpacker::unpackFile(const File& zip, const File& destDir, Platform* /*platform*/,
                             LogFile& log) {
  log << "Unpack " << zip.getPath() << std::endl;
  destDir.mkDirs();
  unzFile archive = unzOpen(zip.getNativePath().c_str());
  if (archive == nullptr) {
    log << (isEmptyArchive(zip) ? "Unpack successful" : zip.getPath() + " not found") << std::endl;
    return;
  }
  bool complete = extractEntries(archive, destDir, log);
  unzClose(archive);
  if (complete) log << "Unpack successful" << std::endl;
}
