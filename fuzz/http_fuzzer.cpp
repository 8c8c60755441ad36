// An HTTP answer: the input is the whole byte stream a loopback server sends
// back to the client's request, after which it closes the connection.
//
// The server is a plain socket on 127.0.0.1 served by a thread of this
// program: it reads the request's head, writes the input, shuts its side
// down and waits briefly for the client to close. The client is HTTPRequest
// with one try and a short time-out.
//
// Properties: send() returns with the transfer ended (never InProgress or
// NotStarted); a finished transfer carries an HTTP status in 100..599 and a
// body no longer than the input; the pause a download would take after the
// answer (its Retry-After and Date read) lies between the back-off and the
// longest Retry-After, and a Date that can be read names a second of the
// years 0000 to 9999 that four digits can write. After a plain status
// line, a body the transport cannot decode (marked gzip, sent plain) fails
// the transfer only for an answer whose status is a success, and that
// answer was received: an error answer is what its status says, its body
// not being the resource, and never looks like a transfer cut before any
// header (which a download would resume the same way at every try).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "FuzzSupport.h"
#include "download/DownloadPause.h"
#include "http/HTTPDate.h"
#include "http/HTTPRequest.h"

namespace {

class AnswerServer {
 public:
  AnswerServer() {
    mListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (mListen < 0 || bind(mListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(mListen, 16) != 0 ||
        getsockname(mListen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      fwfuzz::fail("cannot listen on 127.0.0.1");
    }
    mPort = ntohs(addr.sin_port);
    if (pipe2(mWake, O_CLOEXEC) != 0) fwfuzz::fail("pipe2");
  }

  int port() const { return mPort; }

  // Answers every connection with answer until stop().
  void start(const std::string& answer) {
    mAnswer = answer;
    mStop = false;
    mThread = std::thread([this] { serve(); });
  }
  void stop() {
    mStop = true;
    char byte = 1;
    if (write(mWake[1], &byte, 1) != 1) fwfuzz::fail("cannot wake the server");
    mThread.join();
    if (read(mWake[0], &byte, 1) != 1) fwfuzz::fail("cannot drain the wake-up pipe");
  }

 private:
  void serve() {
    while (!mStop) {
      pollfd p[2] = {{mListen, POLLIN, 0}, {mWake[0], POLLIN, 0}};
      if (poll(p, 2, -1) <= 0 || (p[0].revents & POLLIN) == 0) continue;
      int fd = accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      answer(fd);
      close(fd);
    }
  }

  void answer(int fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) return;
      ssize_t n = recv(fd, buf, sizeof(buf), 0);
      if (n <= 0) return;
      head.append(buf, static_cast<size_t>(n));
    }
    size_t done = 0;
    while (done < mAnswer.size()) {
      ssize_t n = send(fd, mAnswer.data() + done, mAnswer.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    // Until the client closes, so that its unread request bytes do not turn
    // the close into a reset that could lose the answer.
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) return;
      if (recv(fd, buf, sizeof(buf), 0) <= 0) return;
    }
  }

  int mListen = -1;
  int mWake[2] = {-1, -1};
  int mPort = 0;
  std::string mAnswer;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

// "HTTP/1.0 " or "HTTP/1.1 ", three digits from 100 to 599 and a space.
bool plainStatusLine(const uint8_t* data, size_t size) {
  const std::string start(reinterpret_cast<const char*>(data), std::min<size_t>(size, 13));
  if (start.size() < 13 || (start.rfind("HTTP/1.0 ", 0) != 0 && start.rfind("HTTP/1.1 ", 0) != 0))
    return false;
  if (start[12] != ' ' || start[9] < '1' || start[9] > '5') return false;
  return std::isdigit(static_cast<unsigned char>(start[10])) &&
         std::isdigit(static_cast<unsigned char>(start[11]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return -1;
  static AnswerServer server;
  server.start(std::string(reinterpret_cast<const char*>(data), size));
  HTTPRequest request("http://127.0.0.1:" + std::to_string(server.port()) + "/launcher.json");
  request.setNumberOfDownloadTries(1);
  request.setTimeOut(3000);
  request.send();
  server.stop();

  const HTTPResponse& response = request.getResponse();
  HTTPResponse::Status status = response.getStatus();
  fwfuzz::check(status == HTTPResponse::Finished || status == HTTPResponse::Failed ||
                    status == HTTPResponse::Aborted,
                "send() returned with status " + std::to_string(status));
  // libcurl's own words for a body it could not decode, after an answer
  // whose first line is a plain status line (libcurl reads others its own
  // way: "HTTP/22:" is a status of 2 to it).
  const std::string undecodable = "bad server response: Error while processing content unencoding";
  if (status == HTTPResponse::Failed && plainStatusLine(data, size) &&
      response.describeProblem().rfind(undecodable, 0) == 0) {
    const int received = response.getReceivedCode();
    fwfuzz::check(received >= 200 && received <= 299,
                  "an undecodable body failed the transfer with status " +
                      std::to_string(received) + ": " + response.describeProblem());
  }
  if (status == HTTPResponse::Finished) {
    int code = response.getResponseCode();
    fwfuzz::check(code >= 100 && code <= 599,
                  "a finished transfer with status code " + std::to_string(code));
    fwfuzz::check(response.getBody().size() <= size, "a body longer than the answer");
    download::DownloadPause::Answer answer{
        response.getReceivedCode(), response.getHeader("Retry-After"), response.getHeader("Date"),
        std::chrono::system_clock::now()};
    long long pause = download::DownloadPause::delayBefore(1, answer, 0.5).count();
    fwfuzz::check(pause >= 200 && pause <= download::DownloadPause::kLongestRetryAfter.count(),
                  "a pause of " + std::to_string(pause) + " ms");
    std::optional<long long> date = HTTPDate::parse(answer.date);
    // 0000-01-01T00:00:00Z and 9999-12-31T23:59:60Z.
    fwfuzz::check(!date || (*date >= -62167219200LL && *date <= 253402300800LL),
                  "a Date read as " + std::to_string(date.value_or(0)));
  }
  return 0;
}
