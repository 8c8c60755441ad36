#pragma once

#include <cstdint>
#include <sstream>
#include <string>

// A size as the tool shows it to people: mebibytes with one decimal, "12.3 MB".
inline std::string megabytes(std::uint64_t bytes) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(1);
  text << static_cast<double>(bytes) / (1024.0 * 1024.0) << " MB";
  return text.str();
}
