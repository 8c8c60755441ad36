/*
 * Judges entry names by what sanitizeFilePath makes of them, adding checks for length, zero bytes
 * and parent components.
 */
#include "files/ZipNames.h"

#include "files/File.h"

namespace {

constexpr std::size_t kNameLimit = 512;

// Compares whole components, so a cleaned path a/..b passes while a/../b does not. The last
// component ends at the end of the string.
bool hasDotDotComponent(const std::string& name) {
  std::string path = sanitizeFilePath(name, false);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool isUnsafeZipName(const std::string& name) {
  if (name.size() >= kNameLimit || name.find('\0') != std::string::npos) return true;
  return sanitizeFilePath(name, true).empty() || hasDotDotComponent(name);
}

std::string firstZipNameComponent(const std::string& name) {
  std::string path = sanitizeFilePath(name, true);
  return path.substr(0, path.find('/'));
}
