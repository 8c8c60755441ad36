#pragma once

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace fwtest {

// A self-signed certificate authority's certificate for 127.0.0.1, made
// with the openssl command in a temporary folder: cert.pem (also the CA file
// a client must trust) and key.pem.
struct SelfSignedCertificate {
  SelfSignedCertificate() {
    RunResult made = run("/usr/bin/openssl",
                         {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                          dir / "key.pem", "-out", dir / "cert.pem", "-days", "2", "-subj",
                          "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (made.exitCode != 0) throw std::runtime_error("openssl req failed: " + made.err);
  }
  std::string cert() const { return dir / "cert.pem"; }
  std::string key() const { return dir / "key.pem"; }
  TempDir dir;
};

// An https server on 127.0.0.1 with that certificate, answering every GET
// through handler. Threads as LoopbackServer.
class TLSServer {
 public:
  explicit TLSServer(httplib::Server::Handler handler)
      : mServer(mCertificate.cert().c_str(), mCertificate.key().c_str()) {
    if (!mServer.is_valid()) throw std::runtime_error("TLSServer: bad certificate");
    mServer.set_keep_alive_max_count(1);
    mServer.Get(".*", std::move(handler));
    mPort = mServer.bind_to_any_port("127.0.0.1");
    if (mPort <= 0) throw std::runtime_error("TLSServer: cannot bind a port");
    mThread = std::thread([this] { mServer.listen_after_bind(); });
    for (int i = 0; i < 5000 && !mServer.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~TLSServer() {
    mServer.stop();
    if (mThread.joinable()) mThread.join();
  }

  std::string url(const std::string& path = "/") const {
    return "https://127.0.0.1:" + std::to_string(mPort) + path;
  }
  std::string caFile() const { return mCertificate.cert(); }

 private:
  SelfSignedCertificate mCertificate;
  httplib::SSLServer mServer;
  int mPort = 0;
  std::thread mThread;
};

}  // namespace fwtest
