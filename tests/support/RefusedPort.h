#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace fwtest {

// A loopback port that refuses every connection for as long as the process
// runs: a TCP socket bound to it that never listens. A port taken from a
// server that was then closed may be given to another test's server running
// at the same time, which then answers; this one stays taken. Thread-safe.
inline std::string refusedURL(const std::string& path) {
  static const int port = [] {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return 1;  // below the first port a server can take: refused as well
    }
    return static_cast<int>(ntohs(address.sin_port));  // fd stays open on purpose
  }();
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace fwtest
