#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "raw_server.h"

namespace fwtest {

// Accepts one connection on 127.0.0.1, keeps the request head exactly as it
// arrived (also header fields with empty values, which the loopback server's
// parser drops), and answers "200 OK" with an empty body. Waits at most five
// seconds for the client.
class RawRequestCapture {
 public:
  RawRequestCapture() {
    mThread = std::thread([this] { serveOne(); });
  }
  ~RawRequestCapture() {
    if (mThread.joinable()) mThread.join();
  }

  std::string url(const std::string& path = "/") const { return mListener.url(path); }
  // The request head; call after the client is done.
  std::string head() {
    if (mThread.joinable()) mThread.join();
    return mHead;
  }

 private:
  void serveOne() {
    pollfd p{mListener.fd(), POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return;
    int fd = accept(mListener.fd(), nullptr, nullptr);
    char buffer[4096];
    while (mHead.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      mHead.append(buffer, static_cast<size_t>(n));
    }
    const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    send(fd, reply, sizeof(reply) - 1, MSG_NOSIGNAL);
    close(fd);
  }

  RawListener mListener{"RawRequestCapture", 1};
  std::thread mThread;
  std::string mHead;
};

}  // namespace fwtest
