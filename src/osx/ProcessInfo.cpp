/*
 * Answers questions about the running process from /proc, the environment and the system calls.
 */
#include "osx/ProcessInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace osx {

std::vector<std::string> ProcessInfo::arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    // Arguments end in NUL, so "a", NUL, NUL, "b", NUL gives "a", "" and "b": empty arguments are
    // kept, and the last NUL adds none.
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string ProcessInfo::environmentValue(const std::string& name, bool& found) {
  const char* value = std::getenv(name.c_str());
  // Tells an unset variable from one set to an empty text.
  found = value != nullptr;
  return found ? value : "";
}

int ProcessInfo::processIdentifier() { return static_cast<int>(getpid()); }

std::string ProcessInfo::operatingSystemVersionString() {
  utsname name;
  if (uname(&name) != 0) return "Version unknown";
  return std::string("Version ") + name.release + " (" + name.sysname + " " + name.machine + ")";
}

int getExecutablePath(char* buf, uint32_t* bufsize) {
  char path[65536];
  // One byte is held back for the NUL, which readlink does not write.
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n < 0) n = 0;
  path[n] = '\0';
  // The size counts the NUL: a 10-character path needs 11 bytes.
  if (static_cast<uint32_t>(n) + 1 > *bufsize) {
    *bufsize = static_cast<uint32_t>(n) + 1;
    return -1;
  }
  std::memcpy(buf, path, static_cast<size_t>(n) + 1);
  return 0;
}

}  // namespace osx
