// fernwatch-publish verify, run as the publisher runs it, on manifests that
// need no release behind them: hand-edited shapes and the paths of the key
// and CA files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "http/tls_server.h"
#include "support/LoopbackServer.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace {

using fwtest::LoopbackServer;
using fwtest::Reply;

const std::string kTool = fwtest::binDir() + "/fernwatch-publish";

fwtest::RunResult publish(const std::vector<std::string>& args, const std::string& cwd = "") {
  fwtest::RunOptions options;
  options.env = {{"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
  options.cwd = cwd;
  options.timeoutSeconds = 60;
  std::vector<std::string> argv = {kTool};
  argv.insert(argv.end(), args.begin(), args.end());
  return fwtest::run(kTool, argv, options);
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A member of another type than the launcher reads is named on a FAILED
// line; verify goes on with the other items and exits 1, never aborting.
TEST(VerifyCommand, MembersOfTheWrongTypeFailWithALine) {
  struct Row {
    const char* body;
    const char* line;
  };
  const Row rows[] = {
      {R"({"java": ["launcher.jar.lzma"]})",
       R"(FAILED  manifest: "java" is an array, not an object)"},
      {R"({"java": "launcher.jar.lzma"})",
       R"(FAILED  manifest: "java" is a string, not an object)"},
      {R"({"java": {"lzma": [1], "size": "12"}})",
       R"(FAILED  manifest: "java"."size" is a string, not a number)"},
      {R"({"java": {"lzma": [1]}})",
       R"(FAILED  manifest: "java"."lzma" is an array, not an object)"},
      {R"({"osx": "Fernwatch.zip"})", R"(FAILED  manifest: "osx" is a string, not an object)"},
      {R"({"osx": {"64": {"jre": "17"}}})",
       R"(FAILED  manifest: "osx"."64"."jre" is a string, not an object)"},
      {R"({"osx": {"downloadsize": "90000"}})",
       R"(FAILED  manifest: "osx"."downloadsize" is a string, not a number)"},
      {R"({"expires": 1767225600})",
       "FAILED  expires: not a UTC time like 2027-03-01T00:00:00Z: 1767225600"},
      {R"({"sequence": 18446744073709551615})", "sequence: 18446744073709551615"},
      {R"({"sequence": 1e19})", "sequence: not a positive integer: 1e+19"},
  };
  LoopbackServer server;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    server.serve("/launcher.json", Reply::text(row.body));
    auto result = publish({"verify", server.url("/launcher.json")});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_TRUE(has(result.out, row.line)) << result.out;
    EXPECT_TRUE(has(result.out, "Release has problems")) << result.out;
    EXPECT_EQ(result.err, "");
  }
}

// The key and CA files are named as the publisher types them, relative to
// the folder verify is started in, although verify works in a scratch folder.
TEST(VerifyCommand, RelativeKeyAndCaFilesAreTakenFromTheStartingFolder) {
  fwtest::TempDir dir;
  std::filesystem::create_directories(dir / "keys");
  auto made = publish({"keygen", dir / "keys", "--unencrypted"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  fwtest::writeFile(dir / "launcher.json", R"({"sequence": 3})");
  auto signedIt = publish({"sign", "launcher.json", "--key", "keys/fernwatch.key"}, dir.path());
  ASSERT_EQ(signedIt.exitCode, 0) << signedIt.err;
  const std::string manifest = fwtest::readFile(dir / "launcher.json");
  const std::string signature = fwtest::readFile(dir / "launcher.json.minisig");
  fwtest::TLSServer server([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/launcher.json") return res.set_content(manifest, "application/json");
    if (req.path == "/launcher.json.minisig") return res.set_content(signature, "text/plain");
    res.status = 404;
  });
  std::filesystem::copy_file(server.caFile(), dir / "staging-ca.pem");
  auto result = publish({"verify", server.url("/launcher.json"), "--key", "keys/fernwatch.pub",
                         "--cacert", "staging-ca.pem"},
                        dir.path());
  EXPECT_TRUE(has(result.out, "ok      manifest: " + server.url("/launcher.json"))) << result.out;
  EXPECT_TRUE(has(result.out, "ok      signature: key ")) << result.out;
  EXPECT_TRUE(has(result.out, "ok      sequence: 3")) << result.out;
}

}  // namespace
