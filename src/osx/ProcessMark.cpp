#include "osx/ProcessMark.h"

#include <cstdlib>

namespace osx {

void setProcessMark(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

std::string takeProcessMark(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  std::string result = value ? value : "";
  ::unsetenv(name.c_str());
  return result;
}

}  // namespace osx
