#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace fwtest {

// A listening TCP socket on a free port of 127.0.0.1, closed with the
// object; throws std::runtime_error naming owner when it cannot listen.
class RawListener {
 public:
  RawListener(const char* owner, int backlog) {
    mFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (bind(mFd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(mFd, backlog) != 0 ||
        getsockname(mFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      close(mFd);
      throw std::runtime_error(std::string(owner) + ": cannot listen");
    }
    mPort = ntohs(addr.sin_port);
  }
  ~RawListener() { close(mFd); }
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  int fd() const { return mFd; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
  }

 private:
  int mFd = -1;
  int mPort = 0;
};

// A server on 127.0.0.1 that misbehaves as no real server library would:
// every connection, one after the other, gets the request head read and
// then exactly the bytes of `reply`, all at once or, from byte trickleFrom
// on, one byte every trickleMs, then the connection is closed. Destruction stops at once, also
// in the middle of a trickle.
class RawServer {
 public:
  explicit RawServer(std::string reply, int trickleMs = 0, size_t trickleFrom = 0)
      : mReply(std::move(reply)), mTrickleMs(trickleMs), mTrickleFrom(trickleFrom) {
    mThread = std::thread([this] { serve(); });
  }
  ~RawServer() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string url(const std::string& path = "/") const { return mListener.url(path); }
  int connections() const { return mConnections.load(); }

 private:
  void serve() {
    while (!mStop) {
      pollfd p{mListener.fd(), POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      int fd = accept(mListener.fd(), nullptr, nullptr);
      if (fd < 0) continue;
      ++mConnections;
      readHead(fd);
      answer(fd);
      close(fd);
    }
  }

  void readHead(int fd) {
    std::string head;
    char buffer[4096];
    while (!mStop && head.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) return;
      head.append(buffer, static_cast<size_t>(n));
    }
  }

  void answer(int fd) {
    if (mTrickleMs <= 0) {
      send(fd, mReply.data(), mReply.size(), MSG_NOSIGNAL);
      return;
    }
    size_t first = std::min(mTrickleFrom, mReply.size());
    if (send(fd, mReply.data(), first, MSG_NOSIGNAL) != static_cast<ssize_t>(first)) return;
    for (size_t i = first; i < mReply.size(); ++i) {
      if (mStop || send(fd, &mReply[i], 1, MSG_NOSIGNAL) != 1) return;
      for (int waited = 0; waited < mTrickleMs && !mStop; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }

  std::string mReply;
  int mTrickleMs;
  size_t mTrickleFrom;
  RawListener mListener{"RawServer", 8};
  std::atomic<bool> mStop{false};
  std::atomic<int> mConnections{0};
  std::thread mThread;
};

}  // namespace fwtest
