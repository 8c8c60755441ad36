/*
 * Prints the alert on standard error and, on a terminal, swallows one line of input; end of file
 * ends the wait too.
 */
#include "osx/Alert.h"

#include <unistd.h>

#include <cstdio>

namespace osx {

int Alert::runModal() {
  std::fprintf(stderr, "%s\n%s\n", mMessage.c_str(), mInformative.c_str());
  if (isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "[%s] ", mButtons.empty() ? "OK" : mButtons.front().c_str());
    std::fflush(stderr);
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
  }
  std::fflush(stderr);
  return 0;
}

}  // namespace osx
