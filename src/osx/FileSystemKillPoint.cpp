/*
 * Stops the process dead at a named step when FERNWATCH_KILL_AT asks for it.
 */
#include "osx/FileSystemKillPoint.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace osx {

void fileSystemKillPoint(const char* step) {
  static const char* const wanted = std::getenv("FERNWATCH_KILL_AT");
  if (!wanted || !*wanted) return;
  static std::atomic<int> passes{0};
  std::string request = wanted;
  std::string name = request;
  // "rename#2" gives name "rename" and nth 2; passes counts matching calls only, so the second
  // "rename" dies.
  int nth = 1;
  std::size_t hash = request.find('#');
  if (hash != std::string::npos) {
    name = request.substr(0, hash);
    nth = std::atoi(request.c_str() + hash + 1);
  }
  if (name != step) return;
  if (++passes == nth) {
    ::kill(::getpid(), SIGKILL);
    ::pause();
  }
}

}  // namespace osx
