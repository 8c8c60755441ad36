#include "osx/SystemLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace osx {

void NSLog(const char* format, ...) {
  char line[8192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  std::string text = std::string("fernwatch: ") + line + "\n";
  std::fputs(text.c_str(), stderr);
}

}  // namespace osx
