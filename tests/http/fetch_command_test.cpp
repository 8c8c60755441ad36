// fernwatch-publish fetch, run as the publisher runs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"
#include "support/RefusedPort.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "tls_server.h"

using fwtest::LoopbackServer;
using fwtest::Reply;

namespace {

// Every test gets a fresh server and folder, so request counts start at zero and no file is left
// from another test.
class FetchCommandTest : public ::testing::Test {
 protected:
  // Runs the tool as a child process and returns its exit code and output. One try is the default,
  // so a test of retries has to ask for more.
  fwtest::RunResult fetch(const std::string& url, const std::string& file, int tries = 1,
                          const std::vector<std::string>& extra = {},
                          const std::map<std::string, std::string>& env = {}) {
    const std::string program = fwtest::binDir() + "/fernwatch-publish";
    fwtest::RunOptions options;
    // A proxy set in the surrounding environment must not take the requests meant for the loopback
    // server; both spellings are in use. insert() keeps keys that are already there, so env can
    // add variables but not replace these two.
    options.env = {{"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
    options.env.insert(env.begin(), env.end());
    options.timeoutSeconds = 60;
    std::vector<std::string> args = {
        program, "fetch", url, file, "--tries", std::to_string(tries), "--timeout", "2000"};
    args.insert(args.end(), extra.begin(), extra.end());
    return fwtest::run(program, args, options);
  }

  LoopbackServer server;
  fwtest::TempDir dir;
};

// The 2240232 bytes appear as 2.24 MB in the last progress line.
TEST_F(FetchCommandTest, WritesTheDocumentAndReportsProgressPerTenPercent) {
  const std::string document(2240232, 'r');
  server.serve("/runtime.lzma", Reply::text(document));
  auto result = fetch(server.url("/runtime.lzma"), dir / "runtime.lzma");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(fwtest::readFile(dir / "runtime.lzma"), document);
  // Sizes in the updater's unit, decimal megabytes with two decimals.
  EXPECT_NE(result.err.find("\n100% (2.24 MB of 2.24 MB)\n"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(": HTTP 200 OK (1 attempt)\n"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find('\r'), std::string::npos);  // not a terminal: plain lines
}

TEST_F(FetchCommandTest, RetriesABrokenTransferIntoOneCopy) {
  const std::string document(300000, 'x');
  // hit counts from 1: the first reply breaks off after 100000 of the 300000 bytes and the second
  // is whole. The file matches the document only if the first part is not left in front of the
  // second copy.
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

// An address that nothing listens on: bound once, then released.
std::string closedPortURL() { return fwtest::refusedURL("/nothing"); }

TEST_F(FetchCommandTest, FailuresNameStatusCodeAndCauseAndLeaveNoFile) {
  server.serve("/gone", Reply::text("gone", 404));
  server.serve("/teapot", Reply::text("short and stout", 418));
  // This reply is cut at every request, so a retry cannot help and both attempts are used up.
  Reply cut = Reply::text(std::string(100000, 'c'));
  cut.closeAfterBytes = 5000;
  server.serve("/cut", cut);
  // With two tries allowed, an HTTP error status ends the fetch at the first attempt, while a lost
  // or refused connection is tried again. Exit code 1 is a failed transfer and 2 an address
  // refused before any. 418 is reported by its number alone, without a reason phrase.
  struct Case {
    std::string url;
    int exitCode;
    std::vector<std::string> says;
  } cases[] = {
      {server.url("/gone"), 1, {": HTTP 404 Not Found (1 attempt)\n"}},
      {server.url("/teapot"), 1, {": HTTP 418 (1 attempt)\n"}},
      {server.url("/cut"), 1, {": connection lost", "(2 attempts)\n"}},
      {closedPortURL(), 1, {": connection refused", "(2 attempts)\n"}},
      {"ftp://127.0.0.1/file", 2, {"not an http or https address: ftp://127.0.0.1/file", "Usage"}},
      {"file:///etc/hostname", 2, {"not an http or https address"}},
      {"127.0.0.1/no-scheme", 2, {"not an http or https address"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto result = fetch(c.url, dir / "out", 2);
    EXPECT_EQ(result.exitCode, c.exitCode);
    for (const auto& text : c.says)
      EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("status "), std::string::npos) << result.err;
    // Neither the file nor its .part may stay behind, even for /cut, where 5000 bytes had arrived.
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.part"));
  }
}

TEST_F(FetchCommandTest, AFailedFetchKeepsThePreviousFile) {
  server.serve("/gone", Reply::text("gone", 404));
  fwtest::writeFile(dir / "out", "the previous copy");
  auto result = fetch(server.url("/gone"), dir / "out");
  EXPECT_EQ(result.exitCode, 1);
  // This holds only if the download does not empty or overwrite the target before it has
  // succeeded.
  EXPECT_EQ(fwtest::readFile(dir / "out"), "the previous copy");
}

TEST_F(FetchCommandTest, CACertTrustsAStagingServer) {
  fwtest::TLSServer staging([](const httplib::Request&, httplib::Response& res) {
    res.set_content("staged", "text/plain");
  });
  // The fetch without the option goes first, while doc does not exist yet, so the check that no
  // file was written means something.
  auto untrusted = fetch(staging.url("/doc"), dir / "doc");
  EXPECT_EQ(untrusted.exitCode, 1);
  EXPECT_NE(untrusted.err.find("TLS certificate not trusted: "), std::string::npos)
      << untrusted.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "doc"));
  auto trusted = fetch(staging.url("/doc"), dir / "doc", 1, {"--cacert", staging.caFile()});
  EXPECT_EQ(trusted.exitCode, 0) << trusted.err;
  EXPECT_EQ(fwtest::readFile(dir / "doc"), "staged");
}

// --cacert adds to the system's store, never replaces it: in a sandbox
// whose system store trusts only the "public" server's authority, fetch
// reaches it with --cacert of the staging authority as without, and the
// staging server only with it.
TEST_F(FetchCommandTest, CACertAddsToTheSystemStore) {
  // An assertion and not a skip: a machine without bubblewrap fails the test instead of passing it
  // over unnoticed.
  ASSERT_EQ(access("/usr/bin/bwrap", X_OK), 0) << "bubblewrap (scripts/setup) is needed";
  auto serving = [](const char* body) {
    return [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "text/plain");
    };
  };
  fwtest::TLSServer publicServer(serving("public")), staging(serving("staged"));
  fwtest::TempDir systemStore;
  // The folder will be mounted over /etc/ssl/certs, so the copy takes the name that the system's
  // bundle has there.
  std::filesystem::copy_file(publicServer.caFile(), systemStore / "ca-certificates.crt");
  struct Row {
    const char* what;
    std::string url;
    bool withCaCert;
    std::string body;  // "" when the fetch must fail
  };
  // Both servers, each without and with the option. The third row would fail if --cacert replaced
  // the store, the second if the sandbox still showed a store that knows the staging authority.
  const Row rows[] = {
      {"public server, system store only", publicServer.url("/doc"), false, "public"},
      {"staging server, system store only", staging.url("/doc"), false, ""},
      {"public server with --cacert", publicServer.url("/doc"), true, "public"},
      {"staging server with --cacert", staging.url("/doc"), true, "staged"},
  };
  const std::string tool = fwtest::binDir() + "/fernwatch-publish";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The body from an earlier row must not pass for this one's: the first and third rows both
    // expect "public".
    std::filesystem::remove(dir / "doc");
    // bwrap applies its mounts in order, so the read-only root comes first and the others are laid
    // over it. The store hides the real /etc/ssl/certs, and the test's folder is bound writable at
    // its own path, so that the result can be read from outside.
    std::vector<std::string> args = {
        "bwrap",          "--ro-bind", "/",        "/",         "--dev",
        "/dev",           "--proc",    "/proc",    "--ro-bind", systemStore.path(),
        "/etc/ssl/certs", "--bind",    dir.path(), dir.path(),  tool,
        "fetch",          row.url,     dir / "doc"};
    if (row.withCaCert) args.insert(args.end(), {"--cacert", staging.caFile()});
    fwtest::RunOptions options;
    // The tool is not started through fetch() here, so the proxy exceptions have to be given
    // again.
    options.env = {{"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
    auto result = fwtest::run("/usr/bin/bwrap", args, options);
    if (row.body.empty()) {
      EXPECT_EQ(result.exitCode, 1) << result.err;
      EXPECT_NE(result.err.find("TLS certificate not trusted: "), std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(fwtest::readFile(dir / "doc"), row.body);
    }
  }
}

// libcurl is loaded at the first transfer, not at the start: a program whose
// loader finds a broken libcurl.so.4 first still starts, and its transfer
// fails with the cause instead of a crash.
TEST_F(FetchCommandTest, ABrokenLibcurlFailsTheFetchWithItsCause) {
  server.serve("/doc", Reply::text("document"));
  fwtest::TempDir libs;
  // The loader searches LD_LIBRARY_PATH before the system's folders, finds this text under the
  // library's name and reports an error instead of going on to the real one.
  fwtest::writeFile(libs / "libcurl.so.4", "not a library\n");
  auto result = fetch(server.url("/doc"), dir / "out", 2, {}, {{"LD_LIBRARY_PATH", libs.path()}});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find("libcurl could not be loaded: "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(libs / "libcurl.so.4"), std::string::npos) << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  // Counted over all paths: the library is needed before a connection can be made, so neither of
  // the two tries reaches the server.
  EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(FetchCommandTest, UnwritableFileFailsBeforeAnyRequest) {
  server.serve("/doc", Reply::text("doc"));
  // The parent folders do not exist and the tool does not make them, so the file cannot be opened.
  auto result = fetch(server.url("/doc"), dir / "no/such/dir/doc");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("cannot write"), std::string::npos) << result.err;
  // The target is tried before the transfer, so nothing is downloaded that could not be kept.
  EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace
