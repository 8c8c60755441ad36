// Compressed answers, asked for or not: the caller gets the decoded bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compressed.h"
#include "http/HTTPRequest.h"
#include "raw_capture.h"
#include "raw_server.h"
#include "support/LoopbackServer.h"
#include "test_env.h"

using fwtest::LoopbackServer;
using fwtest::RawServer;
using fwtest::Reply;

namespace {

// Text that compresses well but not to nothing.
std::string document(size_t size) {
  // The fixed seed gives the same text in every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string text;
  while (text.size() < size) text += "line " + std::to_string(rng() % 1000) + " of the game\n";
  // The loop stops after the line that reaches the size, so the text can be up to 20 characters
  // too long. Cutting it makes the length exact, which the progress check relies on.
  text.resize(size);
  return text;
}

// SetUp() runs before each test body, so the proxy exception is in place before a request is sent.
class ContentEncoding : public ::testing::Test {
 protected:
  void SetUp() override { fwtest::keepLoopbackOffProxies(); }
};

// Runs gzip with and without an announced length, and the zlib format with one. The request is
// given no encoding by the test, so the offer found in Accept-Encoding is its own default.
TEST_F(ContentEncoding, AskedForEncodingsAreDecoded) {
  const std::string plain = document(500000);
  struct Case {
    const char* encoding;
    std::string body;
    bool announced;
  } cases[] = {{"gzip", fwtest::compressed(plain, true), true},
               {"gzip", fwtest::compressed(plain, true), false},
               {"deflate", fwtest::compressed(plain, false), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + (c.announced ? ", with length" : ", chunked"));
    LoopbackServer server;
    Reply reply;
    reply.body = c.body;
    reply.announceLength = c.announced;
    reply.headers = {{"Content-Encoding", c.encoding}};
    server.serve("/doc", reply);
    HTTPRequest request(server.url("/doc"));
    std::mutex lock;
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    request.setOnProgress([&](uint64_t received, uint64_t total) {
      std::lock_guard<std::mutex> hold(lock);
      progress.emplace_back(received, total);
    });
    std::ostringstream out;
    request.setOutputStream(out);
    request.send();
    EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished);
    EXPECT_EQ(out.str(), plain);
    std::string offered = server.lastRequest("/doc").header("Accept-Encoding");
    EXPECT_NE(offered.find("gzip"), std::string::npos) << offered;
    EXPECT_NE(offered.find("deflate"), std::string::npos) << offered;
    // An assertion that ends the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    // In decoded bytes, against no total: the encoded length is not the
    // decoded one.
    EXPECT_EQ(progress.back().first, plain.size());
    for (const auto& call : progress) EXPECT_EQ(call.second, std::numeric_limits<uint64_t>::max());
  }
}

TEST_F(ContentEncoding, UnaskedGzipIsDecodedToo) {
  const std::string plain = document(200000);
  const std::string gz = fwtest::compressed(plain);
  // The raw server sends a prepared answer whatever the request said. Content-Length is the
  // compressed size, as HTTP demands, while the body handed to the caller must be the 200000 plain
  // bytes.
  RawServer server("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                   std::to_string(gz.size()) + "\r\nConnection: close\r\n\r\n" + gz);
  HTTPRequest request(server.url("/doc"));
  request.send();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Finished);
  EXPECT_EQ(request.getResponse().getBody(), plain);
}

TEST_F(ContentEncoding, ABodyThatDoesNotDecodeFails) {
  std::string broken = fwtest::compressed(document(100000));
  // An exclusive-or with a nonzero value is sure to change the byte. The gzip header and the
  // announced length stay right, so the damage shows up in decoding: either the compressed data
  // breaks its format or the checksum at the end disagrees.
  broken[broken.size() / 2] ^= 0x55;
  broken[broken.size() / 2 + 1] ^= 0x55;
  RawServer server("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                   std::to_string(broken.size()) + "\r\n\r\n" + broken);
  HTTPRequest request(server.url("/doc"));
  request.send();
  EXPECT_EQ(request.getResponse().getStatus(), HTTPResponse::Failed);
  // The bytes arrived in full, so this is reported as a bad answer and not as a lost connection.
  EXPECT_EQ(request.getResponse().getFailure(), HTTPResponse::BadResponse);
}

// The body limit counts decoded bytes: a small compressed body that
// inflates far past it stops.
TEST_F(ContentEncoding, TheBodyLimitCountsDecodedBytes) {
  // 64 << 20 is 67108864 zero bytes. Deflate shrinks such data about a thousandfold, to some 65
  // KB, far below the limit of 1048576 set further down.
  const std::string bomb = fwtest::compressed(std::string(64 << 20, '\0'));
  // Guards the premise of the test: if the compressed body were itself over 1 MiB, a limit that
  // counted encoded bytes would pass as well.
  ASSERT_LT(bomb.size(), 1u << 20);
  LoopbackServer server;
  Reply reply;
  reply.body = bomb;
  reply.headers = {{"Content-Encoding", "gzip"}};
  server.serve("/bomb", reply);
  HTTPRequest request(server.url("/bomb"));
  request.setMaxBodyBytes(1 << 20);
  std::ostringstream out;
  request.setOutputStream(out);
  request.send();
  EXPECT_EQ(request.getResponse().getFailure(), HTTPResponse::BodyTooLarge);
  // The bytes written before the stop may fill the limit but not exceed it, so the check has to
  // come before the write.
  EXPECT_LE(out.str().size(), 1u << 20);
}

// A part of a resource must count stored bytes: a Range request asks for
// no encoding.
TEST_F(ContentEncoding, ARangeRequestAsksForTheStoredBytes) {
  fwtest::RawRequestCapture capture;
  HTTPRequest request(capture.url("/doc"));
  // The caller's Range field alone switches the default offer of gzip and deflate to identity.
  // With a compressed answer, offset 100 would point into the encoded form and the part would not
  // fit behind bytes already stored.
  request.setHeader("Range", "bytes=100-");
  request.send();
  std::string head = capture.head();
  EXPECT_NE(head.find("\r\nRange: bytes=100-\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nAccept-Encoding: identity\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("gzip"), std::string::npos) << head;
}

}  // namespace
