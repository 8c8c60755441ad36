/*
 * Runs HTTPRequest against local servers and checks what its response, the caller's stream and the
 * progress handler hold once send() has returned. Most tests set up a reply on the fixture's
 * server, configure a request, call send() and then compare the response with what the server
 * recorded. The options have to be set before send(), which blocks through its tries, so the abort
 * tests call abort() from a second thread. An HTTP error status counts as a finished transfer,
 * while a broken or silent connection fails the attempt and may be retried. Output from a broken
 * attempt must not remain in front of the next one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/HTTPRequest.h"
#include "raw_capture.h"
#include "support/LoopbackServer.h"
#include "support/RefusedPort.h"
#include "support/TempDir.h"
#include "test_env.h"

using fwtest::LoopbackServer;
using fwtest::Reply;
using fwtest::SeenRequest;
using Clock = std::chrono::steady_clock;

namespace {

// The padding brings the document to 3053 bytes, so a reply that stalls after 100 bytes or closes
// halfway really breaks inside the body.
const std::string kDocument =
    "{\"launcher\": {\"sha1\": \"0123456789abcdef\"}, \"pad\": \"" + std::string(3000, 'x') + "\"}";

// The steady clock does not follow changes of the system time, so the time bounds in these tests
// measure real waiting.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Records every progress call.
struct ProgressLog {
  // The lock covers only the appending in the handler. Tests read calls without it, which is sound
  // because they do so after send() has returned.
  std::mutex mutex;
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  // The returned handler keeps a pointer to this log, so the log must stay alive and in place
  // while send() runs.
  HTTPRequest::ProgressHandler handler() {
    return [this](uint64_t received, uint64_t total) {
      std::lock_guard<std::mutex> lock(mutex);
      calls.emplace_back(received, total);
    };
  }
};

class HTTPTransportTest : public ::testing::Test {
 protected:
  void SetUp() override { fwtest::keepLoopbackOffProxies(); }
  // Each test has its own server, since GoogleTest creates a fixture object per test. Request
  // counts therefore start at zero, and paths from one test do not reach another.
  LoopbackServer server;
};

TEST_F(HTTPTransportTest, FetchesDocumentIntoOwnBody) {
  server.serve("/doc", Reply::text(kDocument));
  HTTPRequest request(server.url("/doc"));
  request.setNumberOfDownloadTries(3);
  request.send();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished);
  EXPECT_EQ(request.getResponse().getResponseCode(), 200);
  EXPECT_EQ(request.getResponse().getBody(), kDocument);
  EXPECT_EQ(request.getResponse().getDownloadTries(), 1);
  EXPECT_EQ(server.requestCount("/doc"), 1);
}

TEST_F(HTTPTransportTest, HttpErrorStatusFinishesWithoutRetry) {
  for (int code : {404, 500, 503}) {
    // The same path serves all three codes, so the count is cleared to let each round expect
    // exactly one request.
    server.clearRequests();
    server.serve("/missing", Reply::text("no such thing", code));
    HTTPRequest request(server.url("/missing"));
    request.setNumberOfDownloadTries(3);
    request.send();
    // Finished means that an answer arrived, not that it was a good one. Callers have to look at
    // the response code as well.
    EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished) << code;
    EXPECT_EQ(request.getResponse().getResponseCode(), code);
    EXPECT_EQ(request.getResponse().getDownloadTries(), 1) << code;
    EXPECT_EQ(server.requestCount("/missing"), 1) << code;
  }
}

TEST_F(HTTPTransportTest, ServerThatNeverAnswersFailsAfterAllTries) {
  Reply silent = Reply::text("too late");
  silent.delayMs = 30000;
  server.serve("/silent", silent);
  HTTPRequest request(server.url("/silent"));
  request.setNumberOfDownloadTries(3);
  // The time-out applies to each try: three times 300 ms gives 0.9 seconds, and the lower bound of
  // 0.85 leaves room for timer inaccuracy. The reply's 30 second delay lies far beyond all of
  // them.
  request.setTimeOut(300);
  auto start = Clock::now();
  request.send();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Failed);
  EXPECT_EQ(request.getResponse().getDownloadTries(), 3);
  EXPECT_EQ(request.getResponse().getResponseCode(), -100);
  EXPECT_EQ(server.requestCount("/silent"), 3);
  EXPECT_GE(secondsSince(start), 0.85);  // three idle periods of 0.3 s
  EXPECT_LT(secondsSince(start), 10.0);
}

TEST_F(HTTPTransportTest, StallInTheMiddleOfTheBodyTimesOut) {
  Reply stalling = Reply::text(kDocument);
  // The header and 100 bytes get through before the silence, so the time-out must keep watching
  // after the answer has begun.
  stalling.stallAfterBytes = 100;
  stalling.stallMs = 30000;
  server.serve("/stall", stalling);
  HTTPRequest request(server.url("/stall"));
  request.setTimeOut(300);
  request.send();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Failed);
  // No number of tries was set, so this also pins the default of one.
  EXPECT_EQ(request.getResponse().getDownloadTries(), 1);
}

TEST_F(HTTPTransportTest, SlowTransferThatKeepsMovingIsNotCut) {
  Reply slow = Reply::text(std::string(6000, 's'));
  slow.bytesPerSecond = 5000;  // 1.2 seconds in all, a piece every 50 ms
  server.serve("/slow", slow);
  HTTPRequest request(server.url("/slow"));
  // The whole transfer takes twice this time-out, with about 250 bytes every 50 ms. It can finish
  // only because the time-out measures silence and not total duration.
  request.setTimeOut(600);
  auto start = Clock::now();
  request.send();
  // Shows that the transfer really outlasted the 600 ms time-out. A reply that came at once would
  // prove nothing.
  EXPECT_GE(secondsSince(start), 0.8);
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished);
  EXPECT_EQ(request.getResponse().getBody(), std::string(6000, 's'));
}

TEST_F(HTTPTransportTest, AbortFromAnotherThreadEndsSendPromptly) {
  Reply stalling = Reply::text(kDocument);
  stalling.stallAfterBytes = 100;
  stalling.stallMs = 30000;
  server.serve("/stall", stalling);
  HTTPRequest request(server.url("/stall"));
  request.setNumberOfDownloadTries(3);
  // Set by the progress handler and polled by the aborting thread, hence atomic.
  std::atomic<bool> dataArrived{false};
  request.setOnProgress([&](uint64_t, uint64_t) { dataArrived = true; });
  // Waiting for the first data makes sure that send() is under way, because an abort before it
  // starts has no effect.
  std::thread aborter([&] {
    while (!dataArrived) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    request.abort();
  });
  auto start = Clock::now();
  request.send();
  double elapsed = secondsSince(start);
  // The thread must be joined before its object is destroyed, or the program terminates. It also
  // uses the request by reference, so it has to end first.
  aborter.join();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Aborted);
  // An abort discards the remaining tries; a retry would show up here and in the server's count.
  EXPECT_EQ(request.getResponse().getDownloadTries(), 1);
  EXPECT_EQ(server.requestCount("/stall"), 1);
  EXPECT_LT(elapsed, 5.0);
}

TEST_F(HTTPTransportTest, AbortWhileConnectingStopsBeforeAnyAnswer) {
  Reply silent = Reply::text("late");
  silent.delayMs = 30000;
  server.serve("/silent", silent);
  HTTPRequest request(server.url("/silent"));
  request.setNumberOfDownloadTries(3);
  std::thread aborter([&] {
    // Once the server has counted the request, its answer is still 30 seconds away, so the abort
    // falls into the wait before any header.
    while (server.requestCount("/silent") == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    request.abort();
  });
  request.send();
  aborter.join();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Aborted);
  EXPECT_EQ(request.getResponse().getDownloadTries(), 1);
  EXPECT_EQ(request.getResponse().getResponseCode(), -100);
}

TEST_F(HTTPTransportTest, AbortBeforeSendOrAfterItReturnedDoesNothing) {
  server.serve("/doc", Reply::text(kDocument));
  HTTPRequest request(server.url("/doc"));
  // An abort before send() is not remembered: the status stays NotStarted and the send that
  // follows runs normally.
  request.abort();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::NotStarted);
  request.send();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished);
  // An abort after completion must change neither the status nor the body already received.
  request.abort();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished);
  EXPECT_EQ(request.getResponse().getBody(), kDocument);
}

TEST_F(HTTPTransportTest, ProgressWithoutAnnouncedLengthHasTotalMinusOne) {
  Reply chunked = Reply::text(kDocument);
  chunked.announceLength = false;
  server.serve("/chunked", chunked);
  HTTPRequest request(server.url("/chunked"));
  ProgressLog progress;
  request.setOnProgress(progress.handler());
  request.send();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished);
  EXPECT_EQ(request.getResponse().getBody(), kDocument);
  // An assertion that ends the test is needed here, because calling back() on an empty vector
  // below would be undefined.
  ASSERT_FALSE(progress.calls.empty());
  for (const auto& call : progress.calls) {
    // An unknown total is reported as minus one converted to uint64_t, which is the type's largest
    // value. A handler that computes a percentage has to check for it first.
    EXPECT_EQ(call.second, std::numeric_limits<uint64_t>::max());
  }
  EXPECT_EQ(progress.calls.back().first, kDocument.size());
}

TEST_F(HTTPTransportTest, ProgressCountsUpToAnnouncedLength) {
  server.serve("/doc", Reply::text(kDocument));
  HTTPRequest request(server.url("/doc"));
  ProgressLog progress;
  request.setOnProgress(progress.handler());
  request.send();
  ASSERT_FALSE(progress.calls.empty());
  uint64_t previous = 0;
  for (const auto& call : progress.calls) {
    // The received count is cumulative and must grow with every call. Starting from zero, this
    // also rules out a first call that reports no data.
    EXPECT_GT(call.first, previous);
    EXPECT_EQ(call.second, kDocument.size());
    previous = call.first;
  }
  EXPECT_EQ(previous, kDocument.size());
}

TEST_F(HTTPTransportTest, EmptyResponseNeverCallsProgress) {
  server.serve("/empty", Reply::text(""));
  HTTPRequest request(server.url("/empty"));
  ProgressLog progress;
  request.setOnProgress(progress.handler());
  request.send();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished);
  EXPECT_EQ(request.getResponse().getResponseCode(), 200);
  EXPECT_EQ(request.getResponse().getBody(), "");
  // Progress is tied to body bytes, so a handler cannot serve as a signal of completion: an empty
  // answer finishes without calling it.
  EXPECT_TRUE(progress.calls.empty());
}

TEST_F(HTTPTransportTest, SendsTheLauncherHeaders) {
  server.serve("/doc", Reply::text(kDocument));
  HTTPRequest request(server.url("/doc"));
  request.send();
  SeenRequest seen = server.lastRequest("/doc");
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.header("Charset"), "utf-8");
  EXPECT_EQ(seen.header("User-Agent"), "Fernwatch/OSX");
  // The content type goes out even on this GET without a body, as the default when the caller sets
  // none.
  EXPECT_EQ(seen.header("Content-Type"), "text/plain");
  // A request does not become conditional by itself, so the server has no ground to answer that
  // the document is unchanged.
  EXPECT_FALSE(seen.hasHeader("If-Modified-Since"));
  EXPECT_FALSE(seen.hasHeader("If-None-Match"));
}

// The loopback server drops header fields with empty values; the raw
// capture shows the empty Cookie field as it goes out.
TEST_F(HTTPTransportTest, SendsAnEmptyCookieField) {
  fwtest::RawRequestCapture capture;
  HTTPRequest request(capture.url("/doc"));
  request.send();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished);
  std::string head = capture.head();
  // The line breaks on both sides make this match a whole field line with nothing after the colon,
  // not even a space.
  EXPECT_NE(head.find("\r\nCookie:\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nUser-Agent: Fernwatch/OSX\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nCharset: utf-8\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nContent-Type: text/plain\r\n"), std::string::npos) << head;
}

TEST_F(HTTPTransportTest, SendsCookiesMethodAndBody) {
  server.serve("/post", Reply::text("stored"));
  HTTPRequest request(server.url("/post"));
  // The cookies are set as b, then a, but go out as "a=1; b=2;". They are ordered by name and not
  // by insertion, and each one ends in a semicolon, the last included.
  request.setCookie("b", "2");
  request.setCookie("a", "1");
  request.setRequestMethod(HTTPRequest::POST);
  request.setRequestBody("name=value");
  request.setRequestContentType("application/x-www-form-urlencoded");
  request.send();
  SeenRequest seen = server.lastRequest("/post");
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, "name=value");
  EXPECT_EQ(seen.header("Cookie"), "a=1; b=2;");
  // The caller's content type replaces the default text/plain.
  EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.getResponse().getBody(), "stored");
}

// The first attempt breaks off in the middle of the body, the second one
// gets all of it.
Reply brokenOnce(const SeenRequest&, int hit) {
  Reply reply = Reply::text(kDocument);
  // Hits are counted from 1. The first answer stops after 1526 of 3053 bytes, and later ones are
  // complete.
  if (hit == 1) reply.closeAfterBytes = kDocument.size() / 2;
  return reply;
}

TEST_F(HTTPTransportTest, BrokenAttemptLeavesNothingInFrontOfTheRetry) {
  server.serve("/flaky", brokenOnce);
  HTTPRequest request(server.url("/flaky"));
  request.setNumberOfDownloadTries(3);
  request.send();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished);
  EXPECT_EQ(request.getResponse().getDownloadTries(), 2);
  // If the first attempt's 1526 bytes were kept, the body would be 4579 bytes long and begin with
  // half a document.
  EXPECT_EQ(request.getResponse().getBody(), kDocument);
}

TEST_F(HTTPTransportTest, CallersStreamIsRewoundToWhereSendBegan) {
  server.serve("/flaky", brokenOnce);
  HTTPRequest request(server.url("/flaky"));
  request.setNumberOfDownloadTries(2);
  std::stringstream out;
  // These five bytes are in the stream before send(), so a retry must go back to position 5.
  // Rewinding to the start would overwrite the caller's own text.
  out << "kept:";
  request.setOutputStream(out);
  request.send();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished);
  EXPECT_EQ(out.str(), "kept:" + kDocument);
  EXPECT_EQ(request.getResponse().getBody(), "");
}

TEST_F(HTTPTransportTest, FileOutputHoldsOneCopyAfterRetry) {
  fwtest::TempDir dir;
  server.serve("/flaky", brokenOnce);
  {
    HTTPRequest request(server.url("/flaky"));
    request.setNumberOfDownloadTries(2);
    // The stream closes at the end of this block, which flushes it. Reading the file before that
    // could miss buffered data.
    std::ofstream out(dir / "doc.json", std::ios::binary);
    request.setOutputStream(out);
    request.send();
    EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished);
  }
  std::ifstream in(dir / "doc.json", std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, kDocument);
}

TEST_F(HTTPTransportTest, LengthLargerThanBodyFailsTheAttempt) {
  Reply liar = Reply::text(kDocument);
  // The reply announces 4053 bytes and delivers 3053. Every attempt comes up short, so both tries
  // are used and the send fails, although the document itself arrived whole.
  liar.announcedLength = kDocument.size() + 1000;
  server.serve("/liar", liar);
  HTTPRequest request(server.url("/liar"));
  request.setNumberOfDownloadTries(2);
  request.send();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Failed);
  EXPECT_EQ(request.getResponse().getDownloadTries(), 2);
}

TEST_F(HTTPTransportTest, FollowsRedirectsToTheFinalDocument) {
  server.serve("/moved", Reply::redirect("/doc", 301));
  server.serve("/doc", Reply::text(kDocument));
  HTTPRequest request(server.url("/moved"));
  request.send();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished);
  // The code is that of the last answer in the chain, not the 301 that led there.
  EXPECT_EQ(request.getResponse().getResponseCode(), 200);
  EXPECT_EQ(request.getResponse().getBody(), kDocument);
}

TEST_F(HTTPTransportTest, RedirectToAnotherSchemeFails) {
  for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    // Serving the path again replaces the redirect of the previous round.
    server.serve("/escape", Reply::redirect(target));
    HTTPRequest request(server.url("/escape"));
    request.send();
    EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Failed) << target;
    // The redirect's own status is not passed on, so a caller sees the same -100 as when no answer
    // came at all.
    EXPECT_EQ(request.getResponse().getResponseCode(), -100) << target;
    EXPECT_EQ(request.getResponse().getBody(), "") << target;
  }
}

// An address that nothing listens on: bound once, then released.
std::string closedPortURL() { return fwtest::refusedURL("/nothing"); }

TEST_F(HTTPTransportTest, BadAddressesFailWithoutCode) {
  const std::vector<std::string> urls = {"",
                                         "not a url",
                                         "http://",
                                         "ftp://127.0.0.1/file",
                                         "file:///etc/hostname",
                                         "127.0.0.1/no-scheme",
                                         "http://127.0.0.1:99999/",
                                         closedPortURL()};
  for (const auto& url : urls) {
    HTTPRequest request(url);
    request.setNumberOfDownloadTries(2);
    request.setTimeOut(2000);
    auto start = Clock::now();
    request.send();
    EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Failed) << url;
    EXPECT_EQ(request.getResponse().getResponseCode(), -100) << url;
    // Addresses that can never work still use up both tries; there is no early exit for a
    // malformed one.
    EXPECT_EQ(request.getResponse().getDownloadTries(), 2) << url;
    // Two full time-outs would take 4 seconds, so staying under 3 shows that these failures are
    // not found by waiting them out.
    EXPECT_LT(secondsSince(start), 3.0) << url;
  }
}

TEST_F(HTTPTransportTest, NoTriesMakesNoAttempt) {
  server.serve("/doc", Reply::text(kDocument));
  HTTPRequest request(server.url("/doc"));
  request.setNumberOfDownloadTries(0);
  request.send();
  // With zero tries send() returns without an outcome and the status remains InProgress. Code that
  // waits for Finished or Failed must not allow zero.
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::InProgress);
  EXPECT_EQ(request.getResponse().getDownloadTries(), 0);
  EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(HTTPTransportTest, BodyGoesToCallersStreamOnly) {
  server.serve("/doc", Reply::text(kDocument));
  HTTPRequest request(server.url("/doc"));
  std::ostringstream out;
  request.setOutputStream(out);
  request.send();
  EXPECT_EQ(out.str(), kDocument);
  // The response keeps no second copy once a stream is set, so getBody() is of use only without
  // one.
  EXPECT_EQ(request.getResponse().getBody(), "");
}

}  // namespace
