#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace osx {

// Stand-in for the process information service and the executable lookup.
struct ProcessInfo {
  // Every argument the process was started with, the executable path first.
  static std::vector<std::string> arguments();
  // The value of one variable of the process's environment; found is false
  // (and the answer "") when it is not set.
  static std::string environmentValue(const std::string& name, bool& found);
  // The process's identifier.
  static int processIdentifier();
  // A human-readable version text of the operating system.
  static std::string operatingSystemVersionString();
};

// Writes the running executable's path into buf (NUL-terminated). Answers 0
// on success; -1, with *bufsize set to the size needed, when it does not fit.
int getExecutablePath(char* buf, uint32_t* bufsize);

}  // namespace osx
