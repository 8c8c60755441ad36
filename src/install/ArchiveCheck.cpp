#include "install/ArchiveCheck.h"

#include <minizip/unzip.h>

#include "files/File.h"
#include "osx/FileSystem.h"

namespace {

bool placed(const std::string& name) {
  std::string path = sanitizeFilePath(name, true);
  if (path.empty()) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

InstallResult unpackFailure(const std::string& cause, const std::string& path) {
  return InstallResult::failed(InstallResult::Phase::Unpack, cause, path);
}

InstallResult checkEntry(unzFile archive, const std::string& root) {
  unz_file_info64 info;
  char name[4096];
  if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
    return unpackFailure("entry unreadable", root);
  std::string entry(name);
  if (entry.size() != info.size_filename || !placed(entry)) return InstallResult::done();
  bool directory = entry.back() == '/' || entry.back() == '\\';
  std::string path = root + "/" + sanitizeFilePath(entry, true);
  osx::FsInfo found = osx::FileSystem::current().linkStatus(path);
  if (directory) {
    return found.type == osx::FsInfo::Directory ? InstallResult::done()
                                                : unpackFailure("folder not unpacked", path);
  }
  if (found.type != osx::FsInfo::Regular) return unpackFailure("file not unpacked", path);
  if (static_cast<unsigned long long>(found.size) != info.uncompressed_size) {
    return unpackFailure("file unpacked with " + std::to_string(found.size) + " of " +
                             std::to_string(info.uncompressed_size) + " bytes",
                         path);
  }
  return InstallResult::done();
}

}  // namespace

InstallResult checkUnpackedArchive(const std::string& zipPath, const std::string& root) {
  unzFile archive = unzOpen64(zipPath.c_str());
  if (!archive) return unpackFailure("not a readable archive", zipPath);
  InstallResult result = InstallResult::done();
  int step = unzGoToFirstFile(archive);
  if (step != UNZ_OK) result = unpackFailure("archive without entries", zipPath);
  while (result.ok() && step == UNZ_OK) {
    result = checkEntry(archive, root);
    step = unzGoToNextFile(archive);
  }
  if (result.ok() && step != UNZ_END_OF_LIST_OF_FILE) {
    result = unpackFailure("archive directory damaged", zipPath);
  }
  unzClose(archive);
  return result;
}
