// https: certificates, the caller's CA file, and redirects that would leave
// TLS.
#include <gtest/gtest.h>

#include <string>

#include "http/HTTPRequest.h"
#include "support/LoopbackServer.h"
#include "test_env.h"
#include "tls_server.h"

using fwtest::LoopbackServer;
using fwtest::Reply;
using fwtest::TLSServer;

namespace {

class TransportTLS : public ::testing::Test {
 protected:
  void SetUp() override { fwtest::keepLoopbackOffProxies(); }
};

// Makes the same request twice against one server, so the CA file is the only difference: without
// it the transfer fails and no byte of "secret" shows up in the body, with it the document
// arrives.
TEST_F(TransportTLS, CertificateOfAnUnknownAuthorityIsNotTrustedUnlessGiven) {
  TLSServer server([](const httplib::Request&, httplib::Response& res) {
    res.set_content("secret", "text/plain");
  });
  {
    HTTPRequest request(server.url("/doc"));
    request.send();
    const HTTPResponse& response = request.getResponse();
    EXPECT_EQ(response.getStatus(), HTTPResponse::Failed);
    EXPECT_EQ(response.getFailure(), HTTPResponse::CertificateUntrusted);
    std::string problem = response.describeProblem();
    // rfind with start 0 can match only at the beginning, so a result of 0 means the text starts
    // with this prefix.
    EXPECT_EQ(problem.rfind("TLS certificate not trusted: ", 0), 0u) << problem;
    // The prefix already holds "certificate" once, so first and last match differ only if the word
    // occurs again in the reason after it. A bare prefix gives equal positions and fails.
    EXPECT_NE(problem.find("certificate"), problem.rfind("certificate")) << problem;  // a reason
    EXPECT_EQ(response.getBody(), "");
  }
  HTTPRequest request(server.url("/doc"));
  request.setCaCertFile(server.caFile());
  request.send();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished);
  EXPECT_EQ(request.getResponse().getBody(), "secret");
}

TEST_F(TransportTLS, RedirectsFromHttpsStayOnHttps) {
  LoopbackServer plain;
  plain.serve("/doc", Reply::text("from plain http"));
  const std::string plainURL = plain.url("/doc");
  // The handler needs the server's own URL, whose port is known only once the constructor has
  // bound it. The pointer is filled in before the first request, so no handler call finds it null.
  TLSServer* self = nullptr;
  TLSServer server([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/to-http") return res.set_redirect(plainURL);
    if (req.path == "/to-https") return res.set_redirect(self->url("/doc"));
    res.set_content("from https", "text/plain");
  });
  self = &server;
  struct Case {
    const char* path;
    HTTPResponse::Status status;
    std::string body;
  } cases[] = {{"/to-http", HTTPResponse::Failed, ""},
               {"/to-https", HTTPResponse::Finished, "from https"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HTTPRequest request(server.url(c.path));
    request.setCaCertFile(server.caFile());
    request.setNumberOfDownloadTries(2);
    request.send();
    EXPECT_EQ(request.getResponse().getStatus(), c.status);
    EXPECT_EQ(request.getResponse().getBody(), c.body);
    if (c.status == HTTPResponse::Failed) {
      EXPECT_EQ(request.getResponse().getFailure(), HTTPResponse::InsecureRedirect);
      EXPECT_EQ(request.getResponse().getResponseCode(), -100);
    }
  }
  // An empty body alone would also fit an answer that was fetched and then dropped; the count
  // shows that the http target was not even asked, with two tries allowed.
  EXPECT_EQ(plain.requestCount(), 0);
}

TEST_F(TransportTLS, PlainHttpMayStillRedirectToHttps) {
  TLSServer server([](const httplib::Request&, httplib::Response& res) {
    res.set_content("upgraded", "text/plain");
  });
  LoopbackServer plain;
  plain.serve("/doc", Reply::redirect(server.url("/doc")));
  HTTPRequest request(plain.url("/doc"));
  // Set although the first URL is http, because the redirect's second hop has to verify the TLS
  // server.
  request.setCaCertFile(server.caFile());
  request.send();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished);
  EXPECT_EQ(request.getResponse().getBody(), "upgraded");
}

}  // namespace
