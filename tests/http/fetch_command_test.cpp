// fernwatch-publish fetch, run as the publisher runs it.
#include <gtest/gtest.h>

#include <string>

#include "support/LoopbackServer.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

using fwtest::LoopbackServer;
using fwtest::Reply;

namespace {

class FetchCommandTest : public ::testing::Test {
 protected:
  fwtest::RunResult fetch(const std::string& url, const std::string& file, int tries = 1) {
    const std::string program = fwtest::binDir() + "/fernwatch-publish";
    fwtest::RunOptions options;
    options.env = {{"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
    options.timeoutSeconds = 60;
    return fwtest::run(
        program,
        {program, "fetch", url, file, "--tries", std::to_string(tries), "--timeout", "2000"},
        options);
  }

  LoopbackServer server;
  fwtest::TempDir dir;
};

TEST_F(FetchCommandTest, WritesTheDocumentAndReportsProgressPerTenPercent) {
  const std::string document(1000000, 'r');
  server.serve("/runtime.lzma", Reply::text(document));
  auto result = fetch(server.url("/runtime.lzma"), dir / "runtime.lzma");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(fwtest::readFile(dir / "runtime.lzma"), document);
  EXPECT_NE(result.err.find("100%"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Finished"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find('\r'), std::string::npos);  // not a terminal: plain lines
}

TEST_F(FetchCommandTest, RetriesABrokenTransferIntoOneCopy) {
  const std::string document(300000, 'x');
  server.serve("/doc", [document](const fwtest::SeenRequest&, int hit) {
    Reply reply = Reply::text(document);
    if (hit == 1) reply.closeAfterBytes = 100000;
    return reply;
  });
  auto result = fetch(server.url("/doc"), dir / "doc", 3);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(fwtest::readFile(dir / "doc"), document);
  EXPECT_EQ(server.requestCount("/doc"), 2);
}

TEST_F(FetchCommandTest, FailuresNameStatusAndCode) {
  server.serve("/gone", Reply::text("gone", 404));
  struct Case {
    std::string url;
    std::string says;
  } cases[] = {
      {server.url("/gone"), "status Finished, HTTP code 404"},
      {"ftp://127.0.0.1/file", "status Failed, HTTP code -100"},
  };
  for (const auto& c : cases) {
    auto result = fetch(c.url, dir / "out", 2);
    EXPECT_EQ(result.exitCode, 1) << c.url;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  }
}

TEST_F(FetchCommandTest, UnwritableFileFailsBeforeAnyRequest) {
  server.serve("/doc", Reply::text("doc"));
  auto result = fetch(server.url("/doc"), dir / "no/such/dir/doc");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("cannot write"), std::string::npos) << result.err;
  EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace
