#include "osx/URLConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "osx/CurlLibrary.h"
#include "support/LoopbackServer.h"
#include "support/RefusedPort.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "test_env.h"

using fwtest::LoopbackServer;
using fwtest::Reply;
using namespace std::chrono_literals;

namespace {

// Records the connection's messages and the threads they came on.
class RecordingDelegate : public osx::URLConnectionDelegate {
 public:
  // note() locks mMutex itself and releases it before this method locks again. The mutex is not
  // recursive, so calling note() with the lock held would deadlock.
  void connectionDidReceiveResponse(osx::URLConnection&, const osx::URLResponse& r) override {
    note("response");
    std::lock_guard<std::mutex> lock(mMutex);
    response = r;
  }
  void connectionDidReceiveData(osx::URLConnection&, const char* bytes, size_t length) override {
    note("data");
    std::lock_guard<std::mutex> lock(mMutex);
    body.append(bytes, length);
  }
  void connectionDidFinishLoading(osx::URLConnection&) override { end("finished", 0); }
  // The text is stored before end() wakes the waiter, so a test that returns from waitForEnd()
  // finds it in place.
  void connectionDidFailWithError(osx::URLConnection&, const osx::URLError& error) override {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      errorText = error.description;
    }
    end("failed", error.code);
  }

  // Waits for finished or failed; false after the time limit.
  bool waitForEnd(std::chrono::milliseconds limit = 10s) {
    // The predicate is checked before sleeping as well, so an end that came before this call is
    // not missed.
    std::unique_lock<std::mutex> lock(mMutex);
    return mEnded.wait_for(lock, limit, [this] { return ended; });
  }
  // The kinds of message received, with repeated "data" folded into one.
  std::vector<std::string> sequence() {
    // Only neighbours are folded: response, data, data, finished becomes response, data, finished,
    // while data that came again after another message would still show. This keeps the checks
    // independent of how the body was split into pieces.
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<std::string> folded;
    for (const auto& e : events) {
      if (folded.empty() || folded.back() != e) folded.push_back(e);
    }
    return folded;
  }
  bool hasEnded() {
    std::lock_guard<std::mutex> lock(mMutex);
    return ended;
  }
  size_t eventCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    return events.size();
  }
  std::vector<std::thread::id> threadsSeen() {
    std::lock_guard<std::mutex> lock(mMutex);
    return threads;
  }

  // These are read without the lock, so a test should look at them only after waitForEnd()
  // returned true, when the last message has been recorded.
  osx::URLResponse response;
  std::string body;
  int errorCode = 0;
  std::string errorText;
  bool ended = false;

 private:
  void note(const std::string& what) {
    std::lock_guard<std::mutex> lock(mMutex);
    events.push_back(what);
    threads.push_back(std::this_thread::get_id());
  }
  // The event is noted before ended is set, so whoever sees ended also sees the closing message in
  // the sequence. Notifying under the lock is harmless: the waiter goes on once it is released.
  void end(const std::string& what, int code) {
    note(what);
    std::lock_guard<std::mutex> lock(mMutex);
    errorCode = code;
    ended = true;
    mEnded.notify_all();
  }

  std::mutex mMutex;
  std::condition_variable mEnded;
  std::vector<std::string> events;
  std::vector<std::thread::id> threads;
};

osx::URLRequest requestFor(const std::string& url, double timeout = 5.0) {
  return osx::URLRequest(url, osx::URLRequest::ReloadIgnoringLocalCacheData, timeout);
}

class URLConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { fwtest::keepLoopbackOffProxies(); }

  // Runs one connection to its end on a fresh queue.
  void load(const osx::URLRequest& request, RecordingDelegate& delegate) {
    osx::URLConnection connection(request, delegate);
    connection.setDelegateQueue(std::make_shared<osx::OperationQueue>());
    connection.start();
    ASSERT_TRUE(delegate.waitForEnd());
  }

  // GoogleTest builds a new fixture for each test, so paths and request counts start afresh every
  // time.
  LoopbackServer server;
};

TEST_F(URLConnectionTest, DeliversResponseDataAndFinishOnTheQueueThread) {
  const std::string document(200000, 'd');
  server.serve("/doc", Reply::text(document));
  RecordingDelegate delegate;
  load(requestFor(server.url("/doc")), delegate);
  EXPECT_EQ(delegate.sequence(), (std::vector<std::string>{"response", "data", "finished"}));
  EXPECT_EQ(delegate.response.statusCode, 200);
  EXPECT_EQ(delegate.response.expectedContentLength, int64_t(document.size()));
  EXPECT_EQ(delegate.body, document);
  auto threads = delegate.threadsSeen();
  // Two conditions on each message: it did not come on the test's thread, and it came on the same
  // thread as the first one.
  for (auto id : threads) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(id, threads.front());
  }
}

TEST_F(URLConnectionTest, ExpectedLengthIsMinusOneWithoutContentLength) {
  Reply chunked = Reply::text("no length here");
  chunked.announceLength = false;
  server.serve("/chunked", chunked);
  RecordingDelegate delegate;
  load(requestFor(server.url("/chunked")), delegate);
  EXPECT_EQ(delegate.response.expectedContentLength, -1);
  EXPECT_EQ(delegate.body, "no length here");
}

// Covers a relative and an absolute redirect in one chain, /a to /b to /c. The single "response"
// in the sequence shows that the 302 and 307 are not reported; status 203, length 7 ("the end")
// and the URL all belong to /c.
TEST_F(URLConnectionTest, ResponseDescribesTheFinalAnswerAfterRedirects) {
  server.serve("/a", Reply::redirect("/b", 302));
  server.serve("/b", Reply::redirect(server.url("/c"), 307));
  server.serve("/c", Reply::text("the end", 203));
  RecordingDelegate delegate;
  load(requestFor(server.url("/a")), delegate);
  EXPECT_EQ(delegate.sequence(), (std::vector<std::string>{"response", "data", "finished"}));
  EXPECT_EQ(delegate.response.statusCode, 203);
  EXPECT_EQ(delegate.response.expectedContentLength, 7);
  EXPECT_EQ(delegate.response.url, server.url("/c"));
  EXPECT_EQ(delegate.body, "the end");
}

TEST_F(URLConnectionTest, ErrorCodesAreThePlatformsCodes) {
  Reply silent = Reply::text("late");
  silent.delayMs = 30000;
  server.serve("/silent", silent);
  Reply cut = Reply::text(std::string(5000, 'c'));
  cut.closeAfterBytes = 1000;
  server.serve("/cut", cut);
  server.serve("/loop", Reply::redirect("/loop"));
  server.serve("/to-file", Reply::redirect("file:///etc/hostname"));
  const std::string closedPort = fwtest::refusedURL("/");
  // Only the silent server is meant to time out; the others get time-outs
  // no loaded machine reaches (a redirect loop is many connections).
  struct Case {
    std::string url;
    int code;
    double timeoutSeconds = 10;
  } cases[] = {
      {server.url("/silent"), osx::URLErrorTimedOut, 0.3},
      {server.url("/cut"), osx::URLErrorNetworkConnectionLost},
      {server.url("/loop"), osx::URLErrorHTTPTooManyRedirects},
      {server.url("/to-file"), osx::URLErrorUnsupportedURL},
      {"file:///etc/hostname", osx::URLErrorUnsupportedURL},
      {"127.0.0.1/no-scheme", osx::URLErrorUnsupportedURL},
      {"", osx::URLErrorBadURL},
      {"http://", osx::URLErrorBadURL},
      {closedPort, osx::URLErrorCannotConnectToHost},
  };
  for (const auto& c : cases) {
    RecordingDelegate delegate;
    load(requestFor(c.url, c.timeoutSeconds), delegate);
    EXPECT_EQ(delegate.sequence().back(), "failed") << c.url;
    EXPECT_EQ(delegate.errorCode, c.code) << c.url;
  }
}

// libcurl is opened at the first transfer; one that cannot be had fails
// every transfer made meanwhile with the cause, sends nothing, and the
// connections made once it is back work as before.
TEST_F(URLConnectionTest, ALibcurlThatCannotBeLoadedFailsTheTransferWithItsCause) {
  server.serve("/doc", Reply::text("document"));
  // Two ways to fail: a library that does not exist, and one that loads but lacks libcurl's
  // functions.
  struct Case {
    std::string library;
    std::string cause;
  } cases[] = {
      {"libfernwatch-absent-curl.so.4", "libfernwatch-absent-curl.so.4: cannot open shared object"},
      {"libz.so.1", "libz.so.1 has no curl_global_init"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    const osx::CurlLibrary library = osx::CurlLibrary::open(c.library);
    // The server keeps counting across the cases, so each compares with its own start: the first
    // goes from 0 to 1, the second from 1 to 2.
    const int requestsBefore = server.requestCount("/doc");
    {
      // The replacement holds until the end of this block, so the failing load has to happen
      // inside it and the working one after it.
      osx::ScopedCurlLibrary scope(library);
      RecordingDelegate delegate;
      load(requestFor(server.url("/doc")), delegate);
      EXPECT_EQ(delegate.sequence(), (std::vector<std::string>{"failed"}));
      EXPECT_EQ(delegate.errorCode, osx::URLErrorUnknown);
      EXPECT_EQ(delegate.errorText.rfind("libcurl could not be loaded: ", 0), 0u)
          << delegate.errorText;
      EXPECT_NE(delegate.errorText.find(c.cause), std::string::npos) << delegate.errorText;
      EXPECT_EQ(server.requestCount("/doc"), requestsBefore);
    }
    RecordingDelegate delegate;
    load(requestFor(server.url("/doc")), delegate);
    EXPECT_EQ(delegate.sequence(), (std::vector<std::string>{"response", "data", "finished"}));
    EXPECT_EQ(delegate.body, "document");
    EXPECT_EQ(server.requestCount("/doc"), requestsBefore + 1);
  }
}

TEST_F(URLConnectionTest, NothingArrivesAfterCancelReturned) {
  Reply slow = Reply::text(std::string(100000, 's'));
  // At this rate 100000 bytes take about five seconds, so the transfer is still running when the
  // third message arrives and cancel() is called.
  slow.bytesPerSecond = 20000;
  server.serve("/slow", slow);
  RecordingDelegate delegate;
  osx::URLConnection connection(requestFor(server.url("/slow")), delegate);
  connection.setDelegateQueue(std::make_shared<osx::OperationQueue>());
  connection.start();
  while (delegate.eventCount() < 3) std::this_thread::sleep_for(1ms);
  connection.cancel();
  // Counted after cancel() returned, so messages delivered while it ran are allowed. In the 300 ms
  // that follow, an uncancelled transfer would bring roughly 6000 more bytes.
  size_t seen = delegate.eventCount();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(delegate.eventCount(), seen);
  EXPECT_FALSE(delegate.hasEnded());
}

TEST_F(URLConnectionTest, CancelBeforeStartDeliversNothing) {
  server.serve("/doc", Reply::text("doc"));
  RecordingDelegate delegate;
  {
    // The block destroys the connection before the checks, so a late message or request would
    // already have happened by then.
    osx::URLConnection connection(requestFor(server.url("/doc")), delegate);
    connection.cancel();
    connection.start();
  }
  EXPECT_EQ(delegate.eventCount(), 0u);
  EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(URLConnectionTest, DestroyingARunningConnectionStopsIt) {
  Reply silent = Reply::text("late");
  silent.delayMs = 30000;
  server.serve("/silent", silent);
  RecordingDelegate delegate;
  // The wait for the first request makes sure the destructor meets a transfer in flight. The 5
  // second bound lies below the server's 30 second delay and is no longer than the request's own
  // time-out, so neither can be what ended it; no message, not even a failure, may come of it.
  auto start = std::chrono::steady_clock::now();
  {
    osx::URLConnection connection(requestFor(server.url("/silent")), delegate);
    connection.start();  // on a private queue
    while (server.requestCount() == 0) std::this_thread::sleep_for(1ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(delegate.eventCount(), 0u);
}

// A TLS server on loopback with a self-signed certificate made for the test.
class SelfSignedServer {
 public:
  explicit SelfSignedServer(const fwtest::TempDir& dir) {
    auto made = fwtest::run("/usr/bin/openssl",
                            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                             "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", dir / "key.pem",
                             "-out", dir / "cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1"});
    // Leaves mServer null, which ready() reports as false and the destructor takes as nothing to
    // stop or join.
    if (made.exitCode != 0) return;
    mServer =
        std::make_unique<httplib::SSLServer>((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
    mServer->Get("/doc", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("secret", "text/plain");
    });
    mPort = mServer->bind_to_any_port("127.0.0.1");
    mThread = std::thread([this] { mServer->listen_after_bind(); });
    while (!mServer->is_running()) std::this_thread::sleep_for(1ms);
  }
  ~SelfSignedServer() {
    if (!mServer) return;
    // listen_after_bind() returns only once the server is stopped, so joining first would hang.
    mServer->stop();
    mThread.join();
  }
  bool ready() const { return mServer && mPort > 0; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(mPort) + "/doc"; }

 private:
  std::unique_ptr<httplib::SSLServer> mServer;
  int mPort = 0;
  std::thread mThread;
};

TEST_F(URLConnectionTest, CertificatesAreVerified) {
  fwtest::TempDir dir;
  SelfSignedServer tls(dir);
  if (!tls.ready()) GTEST_SKIP() << "openssl could not make a certificate";
  RecordingDelegate delegate;
  load(requestFor(tls.url()), delegate);
  // No "response" before the failure: the certificate is rejected before any HTTP answer is passed
  // on.
  EXPECT_EQ(delegate.sequence(), std::vector<std::string>{"failed"});
  EXPECT_EQ(delegate.errorCode, osx::URLErrorServerCertificateUntrusted);
  EXPECT_EQ(delegate.body, "");
}

TEST_F(URLConnectionTest, HttpsToAPlainServerFailsTheHandshake) {
  server.serve("/doc", Reply::text("plain"));
  // Swaps the first four characters, "http", for "https" and keeps host and port, so the TLS
  // handshake reaches a server that speaks plain HTTP.
  std::string url = server.url("/doc").replace(0, 4, "https");
  RecordingDelegate delegate;
  load(requestFor(url), delegate);
  EXPECT_EQ(delegate.sequence(), std::vector<std::string>{"failed"});
  EXPECT_EQ(delegate.errorCode, osx::URLErrorSecureConnectionFailed);
}

TEST(OperationQueueTest, RunsOperationsInOrderOnOneOtherThread) {
  osx::OperationQueue queue;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 20; ++i) {
    // i is captured by value so that each operation keeps its own number; by reference, they would
    // read the loop variable while it changes or after it is gone.
    queue.addOperation([&, i] {
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    });
  }
  // The operations fill both vectors without a lock, so the test must not read them before this
  // wait returns.
  queue.waitUntilAllOperationsAreFinished();
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(order[i], i);
    EXPECT_EQ(threads[i], threads[0]);
  }
  EXPECT_NE(threads[0], std::this_thread::get_id());
}

// addValue joins to an existing field with ", ", while setValue replaces it, so the empty Cookie
// leaves no trace in "a=1;". Names match in any case, but the spelling used first and the order of
// first use are kept; a missing field reads as an empty string.
TEST(URLRequestTest, HeaderFieldsAddAndReplaceWithoutRegardToCase) {
  osx::URLRequest request("http://h/", osx::URLRequest::ReloadIgnoringLocalCacheData, 10.0);
  request.addValue("text/plain", "Content-Type");
  request.addValue("text/html", "content-type");
  request.setValue("", "Cookie");
  request.setValue("a=1;", "COOKIE");
  EXPECT_EQ(request.valueForHTTPHeaderField("CONTENT-TYPE"), "text/plain, text/html");
  EXPECT_EQ(request.valueForHTTPHeaderField("Cookie"), "a=1;");
  EXPECT_EQ(request.valueForHTTPHeaderField("Missing"), "");
  ASSERT_EQ(request.allHTTPHeaderFields().size(), 2u);
  EXPECT_EQ(request.allHTTPHeaderFields()[0].first, "Content-Type");
  EXPECT_EQ(request.allHTTPHeaderFields()[1].first, "Cookie");
}

}  // namespace
