#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace osx {

// What identifies one version of a file: the device and file numbers, the
// size, and the times of the last change of content (modification) and of
// the last change of anything, content or attributes (status change), in
// nanoseconds since 1970. The status-change time cannot be set by anyone.
struct FileAttributes {
  uint64_t device = 0;
  uint64_t fileNumber = 0;
  uint64_t size = 0;
  int64_t modificationNs = 0;
  int64_t statusChangeNs = 0;
  bool isRegularFile = false;
};

// Stand-in for the file manager: file-system questions and changes on
// UTF-8 paths. Every operation answers with a boolean (or an empty listing)
// and never throws. Safe to call from any thread; operations on the same
// path from several threads race as they would on the system.
class FileManager {
 public:
  static FileManager& defaultManager();

  bool fileExistsAtPath(const std::string& path) const;
  // Follows symbolic links; isDirectory is set only when the path exists.
  bool fileExistsAtPath(const std::string& path, bool& isDirectory) const;
  bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories) const;
  // Removes a file, or a directory with everything in it (links are removed,
  // never followed).
  bool removeItemAtPath(const std::string& path) const;
  // Fails when the target exists.
  bool moveItemAtPath(const std::string& from, const std::string& to) const;
  // Atomically puts from in place of to (to may exist; it is replaced).
  bool replaceItemAtPath(const std::string& to, const std::string& from) const;
  bool isWritableFileAtPath(const std::string& path) const;
  // Follows symbolic links; false (attributes untouched) when the path
  // cannot be examined.
  bool attributesOfItemAtPath(const std::string& path, FileAttributes& attributes) const;
  // Names of the entries, without "." and "..", hidden ones included, in the
  // file system's order; ok is false (and the list empty) on error.
  std::vector<std::string> contentsOfDirectoryAtPath(const std::string& path, bool& ok) const;
  bool setPosixPermissions(const std::string& path, unsigned mode) const;
  bool changeCurrentDirectoryPath(const std::string& path) const;
  std::string currentDirectoryPath() const;
};

}  // namespace osx
