#include "osx/SystemLog.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>

namespace osx {

void NSLog(const char* format, ...) {
  char line[8192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  // Without LOG_CONS: nothing reaches the console when no logger listens.
  openlog("fernwatch", LOG_PID, LOG_USER);
  syslog(LOG_NOTICE, "%s", line);
}

}  // namespace osx
