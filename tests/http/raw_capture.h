#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace fwtest {

// Accepts one connection on 127.0.0.1, keeps the request head exactly as it
// arrived (also header fields with empty values, which the loopback server's
// parser drops), and answers "200 OK" with an empty body. Waits at most five
// seconds for the client.
class RawRequestCapture {
 public:
  RawRequestCapture() {
    mListener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (bind(mListener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(mListener, 1) != 0 ||
        getsockname(mListener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("RawRequestCapture: cannot listen");
    }
    mPort = ntohs(addr.sin_port);
    mThread = std::thread([this] { serveOne(); });
  }
  ~RawRequestCapture() {
    if (mThread.joinable()) mThread.join();
    close(mListener);
  }

  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
  }
  // The request head; call after the client is done.
  std::string head() {
    if (mThread.joinable()) mThread.join();
    return mHead;
  }

 private:
  void serveOne() {
    pollfd p{mListener, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return;
    int fd = accept(mListener, nullptr, nullptr);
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

  int mListener = -1;
  int mPort = 0;
  std::thread mThread;
  std::string mHead;
};

}  // namespace fwtest
