/*
 * Gets a password as a single line, typed at the terminal or taken from a file. ask saves the
 * terminal's settings, switches the echo off, prompts, reads and then restores the settings before
 * it closes the terminal, whether or not the reading worked.
 */
#include "PasswordPrompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>

namespace {

// Reads one line from fd; false at the end of input before a line break
// or on an error.
bool readLine(int fd, std::string& line) {
  line.clear();
  char c = 0;
  while (true) {
    // One byte at a time, so nothing after the line break is taken from the terminal.
    ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) return false;
    if (c == '\n') return true;
    if (c != '\r') line += c;
  }
}

}  // namespace

bool PasswordPrompt::ask(const std::string& prompt, std::string& password) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios saved{};
  bool haveTerminal = ::tcgetattr(fd, &saved) == 0;
  if (haveTerminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The Enter key's line break is still shown, so later output starts on a new line.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  ssize_t ignored = ::write(fd, prompt.data(), prompt.size());
  (void)ignored;
  bool ok = readLine(fd, password);
  if (haveTerminal) ::tcsetattr(fd, TCSAFLUSH, &saved);
  ::close(fd);
  return ok;
}

bool PasswordPrompt::readFile(const std::string& path, std::string& password) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::getline(in, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  // An empty file gives an empty password and true, since reaching the end does not set bad.
  return !in.bad();
}
