#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"

namespace fwtest {

// The lines of a native log file, without its byte-order mark.
inline std::vector<std::string> logLinesOf(const std::string& path) {
  std::string text = readFile(path);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace fwtest
