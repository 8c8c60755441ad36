#pragma once

// A private nginx for tests: started on a free loopback port with its own
// prefix, configuration, pid file, error and access logs and temporary
// paths, all in a temporary folder; never the system's service or its
// configuration. It runs in the foreground as one process (no workers, so it
// reads the files as the test's user) and is stopped by the destructor.
//
//   fwtest::Nginx nginx(releaseRoot, "gzip on; gzip_static always;");
//   if (!nginx.running()) GTEST_SKIP() << nginx.problem();
//   fetch(nginx.url("/release/launcher.json"));
//   nginx.requests("/release/launcher.json")   // from the access log
//
// One thread uses it.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"

namespace fwtest {

class Nginx {
 public:
  // One line of the access log.
  struct Request {
    std::string uri;
    int status = 0;
    std::uint64_t bodyBytes = 0;   // $body_bytes_sent
    std::string contentEncoding;   // "-" when none was sent
    std::string transferEncoding;  // "chunked", or "-"
    std::string acceptEncoding;    // what the client asked for, or "-"
  };

  static std::string binary() {
    for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"})
      if (access(path, X_OK) == 0) return path;
    return "";
  }

  // Serves root at "/" with serverConfig added to the server block; over
  // https with the certificate and key files (PEM) when they are given.
  Nginx(const std::string& root, const std::string& serverConfig,
        const std::string& certificate = "", const std::string& key = "")
      : mCertificate(certificate), mKey(key) {
    if (binary().empty()) {
      mProblem = "nginx is not installed (Debian package nginx; scripts/setup installs it)";
      return;
    }
    for (int attempt = 0; attempt < 5 && mPid < 0; ++attempt) start(root, serverConfig);
  }
  ~Nginx() { stop(); }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  bool running() const { return mPid > 0; }
  const std::string& problem() const { return mProblem; }
  std::string url(const std::string& path) const {
    return (mCertificate.empty() ? "http" : "https") + std::string("://127.0.0.1:") +
           std::to_string(mPort) + path;
  }
  std::string errorLog() const { return readFile(mDir / "error.log"); }

  // The access log's requests for uri (all when empty).
  std::vector<Request> requests(const std::string& uri = "") const {
    std::vector<Request> out;
    std::istringstream lines(readFile(mDir / "access.log"));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      Request r;
      fields >> r.uri >> r.status >> r.bodyBytes >> r.contentEncoding >> r.transferEncoding;
      std::getline(fields >> std::ws, r.acceptEncoding);
      if (uri.empty() || r.uri == uri) out.push_back(r);
    }
    return out;
  }
  int requestCount(const std::string& uri) const { return int(requests(uri).size()); }
  void clearRequests() { writeFile(mDir / "access.log", ""); }

  void stop() {
    if (mPid <= 0) return;
    kill(mPid, SIGQUIT);
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
      if (waitpid(mPid, &status, WNOHANG) == mPid) {
        mPid = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(mPid, SIGKILL);
    waitpid(mPid, &status, 0);
    mPid = -1;
  }

  // A loopback port nothing listened on a moment ago.
  static int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port = ntohs(address.sin_port);
    close(fd);
    return port;
  }

 private:
  static bool accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return ok;
  }

  std::string config(const std::string& root, const std::string& serverConfig) const {
    const std::string d = mDir.path();
    return "daemon off;\nmaster_process off;\npid " + d + "/nginx.pid;\nerror_log " + d +
           "/error.log info;\nevents { worker_connections 64; }\nhttp {\n"
           "  types { application/json json; application/zip zip; }\n"
           "  default_type application/octet-stream;\n"
           "  log_format fw '$request_uri $status $body_bytes_sent $sent_http_content_encoding "
           "$sent_http_transfer_encoding $http_accept_encoding';\n"
           "  access_log " +
           d +
           "/access.log fw;\n"
           "  client_body_temp_path " +
           d +
           "/client_body;\n"
           "  proxy_temp_path " +
           d + "/proxy;\n  fastcgi_temp_path " + d +
           "/fastcgi;\n"
           "  uwsgi_temp_path " +
           d + "/uwsgi;\n  scgi_temp_path " + d +
           "/scgi;\n"
           "  server {\n    listen 127.0.0.1:" +
           std::to_string(mPort) + tls() +
           ";\n"
           "    root " +
           root + ";\n    " + serverConfig + "\n  }\n}\n";
  }

  std::string tls() const {
    if (mCertificate.empty()) return "";
    return " ssl;\n    ssl_certificate " + mCertificate + ";\n    ssl_certificate_key " + mKey;
  }

  void start(const std::string& root, const std::string& serverConfig) {
    mPort = freePort();
    writeFile(mDir / "nginx.conf", config(root, serverConfig));
    writeFile(mDir / "access.log", "");
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      const std::string conf = mDir / "nginx.conf", log = mDir / "error.log";
      const std::string prefix = mDir.path() + "/";
      execl(binary().c_str(), "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", log.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        mProblem = "nginx did not start: " + errorLog();
        return;
      }
      if (accepts(mPort)) {
        mPid = pid;
        mProblem.clear();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    mProblem = "nginx did not listen within 10 s: " + errorLog();
  }

  TempDir mDir;
  std::string mCertificate, mKey;
  int mPort = -1;
  pid_t mPid = -1;
  std::string mProblem;
};

}  // namespace fwtest
