// What a failed transfer says about its cause, for every class a support
// person has to tell apart, against real servers on loopback: the kind the
// transport returns and the text the logs carry.
#include <gtest/gtest.h>

#include <string>

#include "http/HTTPRequest.h"
#include "http/HTTPStatus.h"
#include "support/LoopbackServer.h"
#include "support/RefusedPort.h"
#include "test_env.h"
#include "tls_server.h"

using fwtest::LoopbackServer;
using fwtest::Reply;

namespace {

std::string closedPortURL() { return fwtest::refusedURL("/launcher.json"); }

TEST(TransportProblems, EachCauseHasItsKindAndText) {
  fwtest::keepLoopbackOffProxies();
  LoopbackServer server;
  Reply silent = Reply::text("late");
  silent.delayMs = 30000;
  server.serve("/silent", silent);
  server.serve("/missing", Reply::text("no", 404));
  server.serve("/busy", Reply::text("later", 503));
  fwtest::TLSServer tls([](const httplib::Request&, httplib::Response& res) {
    res.set_content("secret", "text/plain");
  });
  struct Case {
    const char* name;
    std::string url;
    HTTPResponse::Failure failure;
    std::string text;  // what describeProblem begins with
    // Short only where the time-out is the case: under a loaded sanitizer
    // run a TLS handshake can take longer than a second.
    unsigned timeoutMs = 10000;
  } cases[] = {
      {"refused", closedPortURL(), HTTPResponse::ConnectionRefused, "connection refused"},
      {"not resolved", "http://nonexistent.invalid/launcher.json", HTTPResponse::NameNotFound,
       "host name not resolved"},
      {"silent", server.url("/silent"), HTTPResponse::TimedOut, "timed out", 500},
      {"untrusted", tls.url("/launcher.json"), HTTPResponse::CertificateUntrusted,
       "TLS certificate not trusted: "},
      {"404", server.url("/missing"), HTTPResponse::NoFailure, "HTTP 404 Not Found"},
      {"503", server.url("/busy"), HTTPResponse::NoFailure, "HTTP 503 Service Unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPRequest request(c.url);
    request.setTimeOut(c.timeoutMs);
    request.send();
    const HTTPResponse& response = request.getResponse();
    EXPECT_EQ(response.getFailure(), c.failure);
    std::string text = response.describeProblem();
    EXPECT_EQ(text.substr(0, c.text.size()), c.text) << text;
    // The HTTP answers say exactly their status; the others name no code.
    if (c.failure == HTTPResponse::NoFailure) {
      EXPECT_EQ(text, c.text);
    } else {
      EXPECT_EQ(text.find("HTTP "), std::string::npos) << text;
    }
  }
}

TEST(HTTPStatusText, NamesTheCodeAndItsReason) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {404, "HTTP 404 Not Found"},
      {503, "HTTP 503 Service Unavailable"},
      {416, "HTTP 416 Range Not Satisfiable"},
      {500, "HTTP 500 Internal Server Error"},
      {200, "HTTP 200 OK"},
      {599, "HTTP 599"},
      {418, "HTTP 418"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(httpStatusText(c.code), c.text);
  }
}

}  // namespace
