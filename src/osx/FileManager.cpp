#include "osx/FileManager.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace osx {

FileManager& FileManager::defaultManager() {
  static FileManager manager;
  return manager;
}

bool FileManager::fileExistsAtPath(const std::string& path) const {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool FileManager::fileExistsAtPath(const std::string& path, bool& isDirectory) const {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool FileManager::attributesOfItemAtPath(const std::string& path,
                                         FileAttributes& attributes) const {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  attributes.device = static_cast<uint64_t>(st.st_dev);
  attributes.fileNumber = static_cast<uint64_t>(st.st_ino);
  attributes.size = static_cast<uint64_t>(st.st_size);
  attributes.modificationNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  attributes.statusChangeNs = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  attributes.isRegularFile = S_ISREG(st.st_mode);
  return true;
}

bool FileManager::createDirectoryAtPath(const std::string& path,
                                        bool withIntermediateDirectories) const {
  if (path.empty()) return false;
  std::error_code ec;
  if (!withIntermediateDirectories) return std::filesystem::create_directory(path, ec) && !ec;
  std::filesystem::create_directories(path, ec);
  bool isDir = false;
  return !ec && fileExistsAtPath(path, isDir) && isDir;
}

bool FileManager::removeItemAtPath(const std::string& path) const {
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    return false;
  }
  std::filesystem::remove_all(path, ec);
  return !ec;
}

bool FileManager::moveItemAtPath(const std::string& from, const std::string& to) const {
  struct stat st;
  if (from.empty() || to.empty() || lstat(to.c_str(), &st) == 0) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool FileManager::replaceItemAtPath(const std::string& to, const std::string& from) const {
  return !from.empty() && !to.empty() && std::rename(from.c_str(), to.c_str()) == 0;
}

bool FileManager::isWritableFileAtPath(const std::string& path) const {
  return !path.empty() && access(path.c_str(), W_OK) == 0;
}

std::vector<std::string> FileManager::contentsOfDirectoryAtPath(const std::string& path,
                                                                bool& ok) const {
  std::vector<std::string> names;
  DIR* dir = path.empty() ? nullptr : opendir(path.c_str());
  ok = dir != nullptr;
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

bool FileManager::setPosixPermissions(const std::string& path, unsigned mode) const {
  return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool FileManager::changeCurrentDirectoryPath(const std::string& path) const {
  return chdir(path.c_str()) == 0;
}

std::string FileManager::currentDirectoryPath() const {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

}  // namespace osx
