#pragma once

#include <string>

// Reads a password for the publisher's key commands. One prompt at a time,
// on the calling thread.
class PasswordPrompt {
 public:
  PasswordPrompt() = delete;

  // Asks on the controlling terminal (/dev/tty) with the echo switched off
  // and reads one line. False when there is no terminal or input ends.
  static bool ask(const std::string& prompt, std::string& password);
  // The first line of the file at path (without its line break). False when
  // it cannot be read.
  static bool readFile(const std::string& path, std::string& password);
};
