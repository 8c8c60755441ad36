// The transport's bounds: body limit, deadline, the rate floor, status
// lines that are not statuses, and the failure kinds callers report.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "http/HTTPRequest.h"
#include "raw_server.h"
#include "support/LoopbackServer.h"
#include "support/RefusedPort.h"
#include "test_env.h"

using fwtest::LoopbackServer;
using fwtest::RawServer;
using fwtest::Reply;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// GoogleTest builds a new fixture object and runs SetUp before every test body, so the proxy call
// is made before any request in that body exists.
class TransportLimits : public ::testing::Test {
 protected:
  void SetUp() override { fwtest::keepLoopbackOffProxies(); }
};

// One row of the cap table. The title only labels failures, announced decides whether the reply
// states its length up front, and fits selects which group of expectations applies.
struct CapCase {
  const char* title;
  size_t bodySize;
  bool announced;
  uint64_t cap;
  bool fits;
};

TEST_F(TransportLimits, BodyLongerThanTheCapStopsAtOnceAndIsNotRetried) {
  // The cap is inclusive: 1000 bytes pass a cap of 1000, while 1001 do not. The large rows send
  // 8388608 bytes against 65536, once with an announced length and once without, so the limit has
  // to hold even when no length warns of it.
  const CapCase cases[] = {
      {"announced, 8 MiB over a 64 KiB cap", 8 << 20, true, 64 << 10, false},
      {"chunked, 8 MiB over a 64 KiB cap", 8 << 20, false, 64 << 10, false},
      {"one byte over", 1001, true, 1000, false},
      {"exactly the cap", 1000, false, 1000, true},
      {"under the cap", 10, true, 1000, true},
  };
  for (const CapCase& c : cases) {
    SCOPED_TRACE(c.title);
    // A new server for each row starts its request count at zero, which the check for exactly one
    // request relies on.
    LoopbackServer server;
    Reply reply;
    reply.body = std::string(c.bodySize, 'b');
    reply.announceLength = c.announced;
    server.serve("/big", reply);
    HTTPRequest request(server.url("/big"));
    // Three tries are allowed so that a single recorded request shows that an oversized body ends
    // the send for good. With one try the check would prove nothing.
    request.setNumberOfDownloadTries(3);
    request.setMaxBodyBytes(c.cap);
    std::ostringstream out;
    request.setOutputStream(out);
    request.send();
    const HTTPResponse& response = request.getResponse();
    // This holds for failing rows too: part of the body may already be in the caller's stream when
    // the cap stops the transfer, but never more than the cap.
    EXPECT_LE(out.str().size(), c.cap);
    if (c.fits) {
      EXPECT_EQ(response.getStatus(), HTTPResponse::Finished);
      EXPECT_EQ(out.str().size(), c.bodySize);
      EXPECT_EQ(response.getFailure(), HTTPResponse::NoFailure);
    } else {
      EXPECT_EQ(response.getStatus(), HTTPResponse::Failed);
      EXPECT_EQ(response.getFailure(), HTTPResponse::BodyTooLarge);
      EXPECT_EQ(response.getResponseCode(), -100);
      EXPECT_EQ(response.getDownloadTries(), 1);
      EXPECT_EQ(server.requestCount("/big"), 1);
      EXPECT_NE(response.describeProblem().find("body too large"), std::string::npos)
          << response.describeProblem();
    }
  }
}

// A server that sends its header one byte every 200 ms never idles, so only
// the deadline ends the send().
TEST_F(TransportLimits, DeadlineEndsEverySendOfAllItsTries) {
  // The padding alone takes 40 seconds at one byte every 200 ms, so the header cannot be complete
  // before the 1.5 second deadline.
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Pad: " + std::string(200, 'p') + "\r\n\r\nhello";
  LoopbackServer silentServer;
  Reply silent = Reply::text("late");
  silent.delayMs = 30000;
  silentServer.serve("/silent", silent);
  RawServer trickle(head, 200);
  struct Case {
    const char* title;
    std::string url;
  } cases[] = {{"a server that never answers", silentServer.url("/silent")},
               {"a header trickling one byte every 200 ms", trickle.url("/t")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    HTTPRequest request(c.url);
    // For the silent server the first try goes idle after 1000 ms and the second has about 500 ms
    // left before the deadline, hence at most two tries. Without a deadline, five tries would need
    // at least 5 seconds and end as TimedOut.
    request.setNumberOfDownloadTries(5);
    request.setTimeOut(1000);
    request.setDeadline(1500);
    auto start = Clock::now();
    request.send();
    // The bound is wide enough for a slow machine and would also admit five plain time-outs. The
    // failure kind and the number of tries below are what show that the deadline ended the send.
    EXPECT_LT(secondsSince(start), 10.0);
    EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Failed);
    EXPECT_EQ(request.getResponse().getFailure(), HTTPResponse::DeadlineReached);
    EXPECT_LE(request.getResponse().getDownloadTries(), 2);
  }
}

TEST_F(TransportLimits, DeadlineLeavesAQuickAnswerAlone) {
  LoopbackServer server;
  server.serve("/doc", Reply::text("document"));
  HTTPRequest request(server.url("/doc"));
  request.setDeadline(20000);
  request.send();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished);
  EXPECT_EQ(request.getResponse().getBody(), "document");
}

// A body trickling 20 bytes a second keeps the connection busy for ever;
// the floor calls it stalled after about one idle time-out.
TEST_F(TransportLimits, TrickleBelowTheFloorCountsAsStalled) {
  // The announced length matches the body, so nothing but the pace is wrong with this reply. At 20
  // bytes a second it would take 5000 seconds.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
  RawServer trickle(head + std::string(100000, 'x'), 50, head.size());
  HTTPRequest request(trickle.url("/slow"));
  // Bytes arrive every 50 ms, far more often than the 500 ms time-out, so a check for silence
  // alone would not fire. Only about ten bytes come in during one such period.
  request.setTimeOut(500);
  request.setNumberOfDownloadTries(2);
  auto start = Clock::now();
  request.send();
  EXPECT_LT(secondsSince(start), 20.0);
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Failed);
  EXPECT_EQ(request.getResponse().getFailure(), HTTPResponse::TimedOut);
  // A stall shares the kind TimedOut with a silent server, so the detail text is what tells the
  // two apart.
  EXPECT_NE(request.getResponse().getFailureDetail().find("stalled"), std::string::npos)
      << request.getResponse().getFailureDetail();
  // Unlike an oversized body, a stall is retried: both tries are used, each on its own connection.
  EXPECT_EQ(request.getResponse().getDownloadTries(), 2);
  EXPECT_EQ(trickle.connections(), 2);
}

TEST_F(TransportLimits, StatusLinesOutsideTheRangeAreFailures) {
  // The accepted range includes 599 and excludes 099 and 600. The code must be three digits, and
  // the reason text may be missing, as in the bare 200 row.
  struct Case {
    const char* statusLine;
    int code;  // -100: refused
  } cases[] = {
      {"HTTP/1.1 -100 Negative", -100}, {"HTTP/1.1 408606 Long", -100}, {"HTTP/2 408606", -100},
      {"HTTP/1.1 099 Low", -100},       {"HTTP/1.1 600 High", -100},    {"HTTP/1.1 20 Short", -100},
      {"HTTP/1.1 2x0 Letters", -100},   {"HTTP/1.1 599 Odd", 599},      {"HTTP/1.1 200", 200},
      {"HTTP/1.0 404 Not Found", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statusLine);
    RawServer server(std::string(c.statusLine) + "\r\nContent-Length: 2\r\n\r\nok");
    HTTPRequest request(server.url("/s"));
    request.setTimeOut(3000);
    request.send();
    const HTTPResponse& response = request.getResponse();
    EXPECT_EQ(response.getResponseCode(), c.code);
    if (c.code == -100) {
      EXPECT_EQ(response.getStatus(), HTTPResponse::Failed);
      EXPECT_EQ(response.getFailure(), HTTPResponse::BadResponse);
      // The server sends "ok" after every status line, so an empty body here means that the
      // content behind a refused status line is not handed to the caller.
      EXPECT_EQ(response.getBody(), "");
    } else {
      EXPECT_EQ(response.getStatus(), HTTPResponse::Finished);
      EXPECT_EQ(response.getBody(), "ok");
    }
  }
}

// An address that nothing listens on: bound once, then released.
std::string closedPortURL() { return fwtest::refusedURL("/nothing"); }

TEST_F(TransportLimits, FailuresNameTheirCause) {
  LoopbackServer server;
  Reply silent = Reply::text("late");
  silent.delayMs = 30000;
  server.serve("/silent", silent);
  server.serve("/missing", Reply::text("no", 404));
  // The connection closes after 1000 of 100000 bytes, which must read as a lost connection and not
  // as a short but complete document.
  Reply cut = Reply::text(std::string(100000, 'c'));
  cut.closeAfterBytes = 1000;
  server.serve("/cut", cut);
  // The problem text is compared as a prefix, so a description may go on with further detail. The
  // 404 row carries NoFailure because the transfer itself worked, yet describeProblem still has
  // something to report.
  struct Case {
    std::string url;
    HTTPResponse::Failure failure;
    std::string problem;
  } cases[] = {
      {closedPortURL(), HTTPResponse::ConnectionRefused, "connection refused"},
      {server.url("/silent"), HTTPResponse::TimedOut, "timed out"},
      {server.url("/missing"), HTTPResponse::NoFailure, "HTTP 404 Not Found"},
      {server.url("/cut"), HTTPResponse::ConnectionLost, "connection lost"},
      {"ftp://127.0.0.1/x", HTTPResponse::UnsupportedAddress, "not an http or https address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    HTTPRequest request(c.url);
    request.setTimeOut(500);
    request.send();
    EXPECT_EQ(request.getResponse().getFailure(), c.failure);
    EXPECT_EQ(request.getResponse().describeProblem().substr(0, c.problem.size()), c.problem)
        << request.getResponse().describeProblem();
  }
}

TEST_F(TransportLimits, RequestAndResponseHeaderFieldsPassThrough) {
  LoopbackServer server;
  Reply reply = Reply::text("body");
  reply.headers = {{"ETag", "\"v1\""}, {"Last-Modified", "Mon, 21 Dec 2026 01:00:00 GMT"}};
  server.serve("/doc", reply);
  HTTPRequest request(server.url("/doc"));
  // Setting the same field twice keeps the last value: the server must see "v1" and not "old". The
  // inner quotes belong to the value and travel with it.
  request.setHeader("If-Range", "\"old\"");
  request.setHeader("If-Range", "\"v1\"");
  request.setHeader("X-Probe", "1");
  request.send();
  EXPECT_EQ(server.lastRequest("/doc").header("If-Range"), "\"v1\"");
  EXPECT_EQ(server.lastRequest("/doc").header("X-Probe"), "1");
  // The reply names the field ETag, so this lookup in lower case shows that getHeader ignores
  // case. A field that the reply lacks reads as an empty string.
  EXPECT_EQ(request.getResponse().getHeader("etag"), "\"v1\"");
  EXPECT_EQ(request.getResponse().getHeader("Last-Modified"), "Mon, 21 Dec 2026 01:00:00 GMT");
  EXPECT_EQ(request.getResponse().getHeader("Retry-After"), "");
}

}  // namespace

namespace {

TEST_F(TransportLimits, AResponseHandlerSeesTheHeaderFirstAndMayRefuse) {
  LoopbackServer server;
  Reply reply = Reply::text(std::string(500000, 'r'));
  reply.headers = {{"ETag", "\"e\""}};
  server.serve("/doc", reply);
  for (bool allow : {true, false}) {
    SCOPED_TRACE(allow ? "accepted" : "refused");
    HTTPRequest request(server.url("/doc"));
    request.setNumberOfDownloadTries(3);
    std::ostringstream out;
    request.setOutputStream(out);
    int seenCode = 0;
    std::string seenTag;
    // Starting at 1 makes the later check for 0 meaningful: it passes only if the handler ran and
    // found the stream still empty.
    size_t writtenBefore = 1;
    // The handler captures locals by reference, so they must outlive send(). Its return value
    // decides whether the body is taken.
    request.setOnResponse([&](int code, const HTTPResponse::HeaderFields& fields) {
      seenCode = code;
      for (const auto& [name, value] : fields) {
        // The handler gets the fields as a list and compares the name exactly, so the spelling
        // sent by the server has to survive.
        if (name == "ETag") seenTag = value;
      }
      writtenBefore = out.str().size();
      return allow;
    });
    request.send();
    EXPECT_EQ(seenCode, 200);
    EXPECT_EQ(seenTag, "\"e\"");
    EXPECT_EQ(writtenBefore, 0u);
    // A refusal is final: it uses one try although three are allowed.
    EXPECT_EQ(request.getResponse().getDownloadTries(), 1);
    if (allow) {
      EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished);
      EXPECT_EQ(out.str().size(), 500000u);
    } else {
      EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Failed);
      EXPECT_EQ(request.getResponse().getFailure(), HTTPResponse::ResponseRefused);
      EXPECT_EQ(out.str(), "");
    }
  }
}

}  // namespace
