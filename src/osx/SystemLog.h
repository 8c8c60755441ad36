#pragma once

namespace osx {

// Stand-in for the system log: one printf-style line, sent to the system
// logger (syslog, facility user, tagged "fernwatch" with the process id),
// never to the terminal. Lines are lost when no system logger listens.
// Safe to call from any thread.
void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace osx
