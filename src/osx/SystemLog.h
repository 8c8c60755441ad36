#pragma once

namespace osx {

// Stand-in for the system log: one printf-style line to standard error.
// Safe to call from any thread.
void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace osx
