/*
 * Reads the wall clock in whole seconds and fills buffers from the kernel's random source.
 */
#include "osx/SystemClock.h"

#include <sys/random.h>

#include <cerrno>

namespace osx {

std::chrono::sys_seconds utcNow() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

bool randomBytes(void* out, std::size_t size) {
  auto* at = static_cast<unsigned char*>(out);
  while (size > 0) {
    ssize_t got = getrandom(at, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // getrandom may deliver fewer bytes than asked, so the loop goes on behind those received.
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace osx
