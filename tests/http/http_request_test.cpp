/*
 * Checks the request and response objects by themselves: no test here calls send(), so no address
 * is contacted. The request tests cover defaults, the text forms of verb and cookies, the progress
 * handler and the setters that record an outcome. The response tests play the part of a transfer
 * with a retry: mark where the output starts, write something, rewind, write again. The mark has
 * to come before the first write, because the rewind returns to it.
 */
#include "http/HTTPRequest.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(HTTPRequestTest, FreshRequestDefaults) {
  HTTPRequest request("http://127.0.0.1:1/manifest.json");
  EXPECT_EQ(request.getURL(), "http://127.0.0.1:1/manifest.json");
  EXPECT_EQ(request.getVerbAsString(), "GET");
  EXPECT_EQ(request.getRequestContentType(), "text/plain");
  EXPECT_EQ(request.getRequestBody(), "");
  EXPECT_EQ(request.getNumberOfTries(), 1);
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::NotStarted);
  // -100 is the code while there is no HTTP answer, so it cannot be mistaken for a real status.
  EXPECT_EQ(request.getResponse().getResponseCode(), -100);
  EXPECT_EQ(request.getResponse().getBody(), "");
  EXPECT_EQ(request.getResponse().getDownloadTries(), 0);
}

TEST(HTTPRequestTest, VerbAsString) {
  struct Case {
    int verb;
    const char* text;
  } cases[] = {{0, "GET"}, {1, "POST"}, {2, "PUT"}, {3, "DELETE"}, {4, "None"}, {-1, "None"}};
  // The casts also pass 4 and -1, which must give the text "None" instead of a verb.
  for (const auto& c : cases) {
    HTTPRequest request("http://h/");
    request.setRequestMethod(static_cast<HTTPRequest::Verb>(c.verb));
    EXPECT_EQ(request.getVerbAsString(), c.text) << c.verb;
  }
}

// The order follows the names and not the calls: session is set first and comes out last. A space
// separates the pairs, and the last one keeps its semicolon.
TEST(HTTPRequestTest, CookieTextInNameOrder) {
  HTTPRequest request("http://h/");
  EXPECT_EQ(request.getCookieDataAsString(), "");
  request.setCookie("session", "x9");
  EXPECT_EQ(request.getCookieDataAsString(), "session=x9;");
  request.setCookie("a", "1");
  request.setCookie("b", "2");
  EXPECT_EQ(request.getCookieDataAsString(), "a=1; b=2; session=x9;");
}

TEST(HTTPRequestTest, ProgressCallbackForwardsValuesOrDoesNothing) {
  HTTPRequest request("http://h/");
  request.onProgressCallback(1, 2);  // no handler: nothing happens
  uint64_t received = 0, total = 0;
  request.setOnProgress([&](uint64_t r, uint64_t t) {
    received = r;
    total = t;
  });
  // The largest value must arrive unchanged, since the transport passes it as the total when the
  // length is unknown.
  request.onProgressCallback(5, UINT64_MAX);
  EXPECT_EQ(received, 5u);
  EXPECT_EQ(total, UINT64_MAX);
}

// The three records are independent: setting a code or a status does not touch the count, which
// goes up by one per call.
TEST(HTTPRequestTest, TransportRecordsStatusCodeAndTries) {
  HTTPRequest request("http://h/");
  request.setResponse(304);
  request.setResponseStatus(HTTPResponse::Aborted);
  request.addDownloadTry();
  request.addDownloadTry();
  EXPECT_EQ(request.getResponse().getResponseCode(), 304);
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Aborted);
  EXPECT_EQ(request.getResponse().getDownloadTries(), 2);
}

TEST(HTTPResponseTest, OwnBodyStartsEmptyAtEveryAttempt) {
  HTTPResponse response;
  response.markOutputStart();
  response.getOutputStream() << "broken half";
  response.rewindOutput();
  response.getOutputStream() << "whole";
  EXPECT_EQ(response.getBody(), "whole");
}

TEST(HTTPResponseTest, CallersStreamRewindsToWhereItStood) {
  HTTPResponse response;
  std::stringstream out;
  // The mark is set behind these 7 characters, so the rewind must return to position 7 and not to
  // the start of the stream.
  out << "header|";
  response.setOutputStream(out);
  response.markOutputStart();
  // This text and the one written after the rewind are both 12 characters long, so the second
  // covers the first completely. The test therefore says nothing about a shorter second text.
  out << "partial data";
  // A stream in a failed state ignores both seeking and writing. The rewind has to clear the state
  // first, or the retry would write nothing.
  out.setstate(std::ios::failbit);  // a write that failed half way
  response.rewindOutput();
  out << "all the data";
  EXPECT_EQ(out.str(), "header|all the data");
  EXPECT_EQ(response.getBody(), "");
}

TEST(HTTPResponseTest, StreamThatCannotSeekIsLeftAlone) {
  // A stream whose buffer refuses to seek, like a pipe.
  struct NoSeek : std::stringbuf {
    // Returning -1 is how a stream buffer reports that it has no position, so asking for the place
    // of the mark fails.
    pos_type seekoff(off_type, std::ios::seekdir, std::ios::openmode) override { return -1; }
  } buffer;
  std::ostream out(&buffer);
  HTTPResponse response;
  response.setOutputStream(out);
  response.markOutputStart();
  out << "first ";
  response.rewindOutput();
  out << "second";
  // The failed seek must not leave an error on the stream, or "second" would be lost. With no way
  // back, the new text simply follows the old.
  EXPECT_TRUE(out.good());
  EXPECT_EQ(buffer.str(), "first second");
}
