#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace osx {

// Stand-in for the process information service and the executable lookup.
struct ProcessInfo {
  // Every argument the process was started with, the executable path first.
  static std::vector<std::string> arguments();
  // A human-readable version text of the operating system.
  static std::string operatingSystemVersionString();
};

// Writes the running executable's path into buf (NUL-terminated). Answers 0
// on success; -1, with *bufsize set to the size needed, when it does not fit.
int getExecutablePath(char* buf, uint32_t* bufsize);

}  // namespace osx
