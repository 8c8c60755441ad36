/*
 * Checks ManifestFetch at two levels: the text format of batches and answers, by calling the
 * encoders and parsers directly, and whole fetches, by running a separate probe program against a
 * loopback server. The probe writes its helper's process id to a file before it fetches, so a
 * server handler can read that file in mid-request and kill the helper or its parent. The probe's
 * output is then parsed and compared, while /proc tells whether a process has ended. Handlers
 * report back through shared atomics, which the test waits on before it asserts.
 */
#include "config/ManifestFetch.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackServer.h"
#include "support/RefusedPort.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using ManifestFetch::Request;
using ManifestFetch::Result;

// The batch and the answers as they cross the connection.

TEST(ManifestFetchWire, BatchAndAnswersReadBackAsWritten) {
  // The two requests differ in every field, so a value read from the wrong request shows up; the
  // second also covers a deadline of 0.
  std::vector<Request> batch = {{"http://127.0.0.1:1/launcher.json", 3, 1048576, 120000},
                                {"http://127.0.0.1:1/launcher.json.minisig", 1, 4096, 0}};
  std::string bytes = ManifestFetch::encodeBatch(batch);
  // From here on, end is the index of the last byte consumed, and the next request line starts at
  // end + 1.
  std::size_t end = bytes.find('\n');
  ASSERT_EQ(ManifestFetch::parseBatchHeader(bytes.substr(0, end)), 2u);
  for (const Request& sent : batch) {
    std::size_t lineEnd = bytes.find('\n', end + 1);
    Request read;
    // The line carries the url's length, not the url itself, which follows the newline as raw
    // bytes.
    std::optional<std::size_t> urlLength =
        ManifestFetch::parseRequestLine(bytes.substr(end + 1, lineEnd - end - 1), read);
    ASSERT_TRUE(urlLength);
    read.url = bytes.substr(lineEnd + 1, *urlLength);
    EXPECT_EQ(read.url, sent.url);
    EXPECT_EQ(read.tries, sent.tries);
    EXPECT_EQ(read.limit, sent.limit);
    EXPECT_EQ(read.deadlineMs, sent.deadlineMs);
    // No separator follows a url: with lineEnd at 40 and a length of 30, the url fills 41 to 70,
    // end becomes 70 and the next line starts at 71.
    end = lineEnd + *urlLength;
  }
  EXPECT_EQ(end + 1, bytes.size());

  Result answer;
  answer.answered = false;
  // The newline inside the body shows that the body is delimited by its length and not by a line
  // end. The answer line here is "1 0 0 13 18": index, two flags, 13 body bytes, 18 problem bytes.
  answer.body = "{\"java\": {}}\n";
  answer.problem = "HTTP 404 Not Found";
  std::string text = ManifestFetch::encodeAnswer(1, answer);
  // The index and the two "left over" strings start with wrong values, so the checks below fail
  // unless the parser overwrites or clears them.
  std::size_t index = 9;
  std::size_t problemLength = 0;
  Result read;
  read.body = "left over";
  read.problem = "left over";
  std::optional<std::size_t> length = ManifestFetch::parseAnswerLine(
      text.substr(0, text.find('\n')), batch, index, read, &problemLength);
  ASSERT_EQ(length, answer.body.size());
  EXPECT_EQ(problemLength, answer.problem.size());
  EXPECT_EQ(index, 1u);
  EXPECT_FALSE(read.answered);
  EXPECT_FALSE(read.tooLarge);
  EXPECT_EQ(read.body, "");
  EXPECT_EQ(read.problem, "");
  EXPECT_EQ(text.substr(text.find('\n') + 1), answer.body + answer.problem);
}

TEST(ManifestFetchWire, LinesOutsideTheFormatAreRefused) {
  struct Row {
    const char* name;
    const char* line;
  };
  // The limits differ on purpose: a body of 11 bytes fits request 0 but exceeds request 1's limit
  // of 10, so the parser must look up the limit by the answer's own index.
  const std::vector<Request> batch = {{"http://h/m", 1, 100, 0}, {"http://h/s", 1, 10, 0}};
  const Row answers[] = {
      {"index outside the batch", "2 1 0 3 0"},
      {"body over its request's limit", "1 1 0 11 0"},
      {"too large with a body", "0 0 1 5 0"},
      {"flag other than 0 or 1", "0 2 0 0 0"},
      {"a field missing", "0 1 0 0"},
      {"a field too many", "0 1 0 0 0 0"},
      {"two spaces", "0  1 0 0 0"},
      {"a sign", "0 1 0 +3 0"},
      {"nineteen digits", "0 1 0 0000000000000000003 0"},
      {"problem over 1 KiB", "0 0 0 0 1025"},
      {"empty", ""},
  };
  for (const Row& row : answers) {
    SCOPED_TRACE(row.name);
    std::size_t index = 0;
    Result result;
    EXPECT_FALSE(ManifestFetch::parseAnswerLine(row.line, batch, index, result));
  }
  const Row headers[] = {
      {"no requests", "fernwatch-fetch 1 0"},
      {"more than eight", "fernwatch-fetch 1 9"},
      {"another version", "fernwatch-fetch 2 1"},
      {"no count", "fernwatch-fetch 1 "},
  };
  for (const Row& row : headers) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(ManifestFetch::parseBatchHeader(row.line));
  }
  // The fields are tries, limit, deadline and url length. The upper bounds are missed by one:
  // 65537 is 64 * 1024 + 1, 67108865 is 64 * 1024 * 1024 + 1, and 4294967296 is 2^32.
  const Row requests[] = {
      {"no tries", "0 100 0 10"},
      {"empty url", "1 100 0 0"},
      {"url over 64 KiB", "1 100 0 65537"},
      {"limit over 64 MiB", "1 67108865 0 10"},
      {"deadline over 32 bits", "1 100 4294967296 10"},
  };
  for (const Row& row : requests) {
    SCOPED_TRACE(row.name);
    Request request;
    EXPECT_FALSE(ManifestFetch::parseRequestLine(row.line, request));
  }
}

// The probe program fetches as the launcher does, with the helper process
// started at the top of its main.

struct ProbeOutput {
  std::vector<std::string> lines;  // one per request
  std::string curlLoaded;          // "yes" or "no"
  // Stays -1 until parseProbe fills it, so an unfilled result does not look like success.
  int exitCode = -1;
};

ProbeOutput parseProbe(const fwtest::RunResult& run) {
  ProbeOutput output;
  output.exitCode = run.exitCode;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    // rfind from position 0 matches the prefix at the start of the line and nowhere else; the
    // prefix is 12 characters long, hence substr(12). Other lines count as requests, so a served
    // body with a newline in it would split into two entries.
    if (line.rfind("curl-loaded=", 0) == 0) {
      output.curlLoaded = line.substr(12);
    } else {
      output.lines.push_back(line);
    }
  }
  return output;
}

// The state letter and the parent's id of a process, from /proc (both ""
// once it has gone).
struct ProcessStat {
  std::string state;
  std::string parent;
};

ProcessStat statOf(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ProcessStat stat;
  // The process name stands in parentheses and may itself contain spaces or ")", so the fields are
  // counted from the last one. In "12 (a) b) S 7 ..." the text from close + 2 is "S 7 ...", giving
  // state "S" and parent "7".
  std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return stat;
  std::istringstream fields(text.substr(close + 2));
  fields >> stat.state >> stat.parent;
  return stat;
}

bool processEnded(const std::string& pid) {
  // A killed process keeps its /proc entry as a zombie ("Z") until its parent reaps it, so waiting
  // for the entry to vanish could take as long as the parent runs.
  std::string state = statOf(pid).state;
  return state.empty() || state == "Z" || state == "X";
}

// Waits up to seconds for done to hold, in steps of 10 ms; answers it.
template <class Done>
bool waitUntil(Done done, int seconds) {
  // Two seconds make up to 200 polls. The call after the loop catches a change during the last
  // sleep, so done may run again after it has held and must bear repeating.
  for (int i = 0; i < seconds * 100 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

class ManifestFetchProbe : public ::testing::Test {
 protected:
  // requests alternates url and limit, as the probe's command line expects. The program's path
  // goes first in args as argv[0], and the option must precede the pid file.
  ProbeOutput probe(const std::vector<std::string>& requests, bool withHelper = true) {
    std::vector<std::string> args = {FERNWATCH_FETCH_PROBE};
    if (!withHelper) args.push_back("--no-helper");
    args.push_back(pidFile);
    args.insert(args.end(), requests.begin(), requests.end());
    fwtest::RunOptions options;
    options.timeoutSeconds = 60;
    return parseProbe(fwtest::run(FERNWATCH_FETCH_PROBE, args, options));
  }

  fwtest::TempDir dir;
  // Declared after dir because members are initialised in declaration order and this path is built
  // from it.
  const std::string pidFile = dir / "helper.pid";
  fwtest::LoopbackServer server;
};

// An address that nothing listens on: bound once, then released.
std::string closedPortURL() { return fwtest::refusedURL("/launcher.json"); }

// What the launcher reads (and why it got nothing) is the same with the
// helper and without; with it,
// the launcher's own process never loads the HTTP library.
TEST_F(ManifestFetchProbe, TheHelperAnswersAsThisProcessWould) {
  server.serve("/launcher.json", fwtest::Reply::text("{\"java\": {\"sha1\": \"jar1\"}}"));
  server.serve("/launcher.json.minisig", fwtest::Reply::text("untrusted comment: sig"));
  server.serve("/large", fwtest::Reply::text(std::string(5000, 'x')));
  server.serve("/gone", fwtest::Reply::text("not here", 404));
  const std::vector<std::string> requests = {server.url("/launcher.json"),
                                             "1048576",
                                             server.url("/launcher.json.minisig"),
                                             "4096",
                                             server.url("/large"),
                                             "4096",
                                             server.url("/gone"),
                                             "4096",
                                             closedPortURL(),
                                             "4096"};
  // The 404 is not answered yet keeps its body, while the body over the limit is dropped entirely.
  // The same five lines are expected from both rounds.
  const std::vector<std::string> expected = {
      "0 answered=1 tooLarge=0 body={\"java\": {\"sha1\": \"jar1\"}}",
      "1 answered=1 tooLarge=0 body=untrusted comment: sig",
      "2 answered=0 tooLarge=1 problem=[body too large: body longer than 4096 bytes] body=",
      "3 answered=0 tooLarge=0 problem=[HTTP 404 Not Found] body=not here",
      "4 answered=0 tooLarge=0 problem=[connection refused] body=",
  };
  for (bool withHelper : {true, false}) {
    SCOPED_TRACE(withHelper ? "with the helper" : "without a helper");
    // Without this the second round would count the first round's requests too and see 2 instead
    // of 1.
    server.clearRequests();
    ProbeOutput output = probe(requests, withHelper);
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.lines, expected);
    EXPECT_EQ(output.curlLoaded, withHelper ? "no" : "yes");
    EXPECT_EQ(server.requestCount("/launcher.json"), 1);
    EXPECT_EQ(server.requestCount("/launcher.json.minisig"), 1);
    std::string helper = fwtest::readFile(pidFile);
    if (withHelper) {
      EXPECT_NE(helper, "none");
      EXPECT_TRUE(waitUntil([&] { return processEnded(helper); }, 2))
          << "the helper " << helper << " outlived its batch";
    } else {
      EXPECT_EQ(helper, "none");
    }
  }
}

// A helper killed while it waits for the server: the launcher makes the
// request itself, and reads the same document.
TEST_F(ManifestFetchProbe, AKilledHelperIsReplacedByThisProcess) {
  std::string pids = pidFile;
  // Held by shared_ptr because the handler is stored in the server, a fixture member that outlives
  // this test's local variables.
  auto killed = std::make_shared<std::atomic<bool>>(false);
  auto handled = std::make_shared<std::atomic<bool>>(false);
  server.serve("/launcher.json", [pids, killed, handled](const fwtest::SeenRequest&, int hit) {
    // Just the first hit kills; the second is the probe's own request and must be answered
    // normally.
    if (hit == 1) {
      std::string helper = fwtest::readFile(pids);
      // The "none" and empty checks come first because std::stoi throws on text that is not a
      // number.
      if (helper != "none" && !helper.empty() && kill(std::stoi(helper), SIGKILL) == 0) {
        *killed = waitUntil([&] { return processEnded(helper); }, 5);
      }
      *handled = true;
    }
    return fwtest::Reply::text("{\"java\": {}}");
  });
  ProbeOutput output = probe({server.url("/launcher.json"), "1048576"});
  // The probe's own request may be answered before the first handler has
  // seen the helper end.
  waitUntil([&] { return handled->load(); }, 10);
  EXPECT_TRUE(*killed);
  EXPECT_EQ(output.exitCode, 0);
  EXPECT_EQ(output.lines, std::vector<std::string>{"0 answered=1 tooLarge=0 body={\"java\": {}}"});
  EXPECT_EQ(output.curlLoaded, "yes");
  // One request came from the helper before it was killed, the other from the probe itself.
  EXPECT_EQ(server.requestCount("/launcher.json"), 2);
}

// The launcher killed while its helper waits for the server: the helper
// ends at once instead of finishing a transfer nobody will read.
TEST_F(ManifestFetchProbe, TheHelperEndsWithTheLauncher) {
  std::string pids = pidFile;
  auto helperEnded = std::make_shared<std::atomic<bool>>(false);
  auto launcherKilled = std::make_shared<std::atomic<bool>>(false);
  auto handled = std::make_shared<std::atomic<bool>>(false);
  server.serve("/launcher.json", [=](const fwtest::SeenRequest&, int) {
    std::string helper = fwtest::readFile(pids);
    // The parent is read before the kill: once the launcher is dead, the orphaned helper is given
    // another parent and its stat no longer names the launcher.
    std::string launcher = helper == "none" || helper.empty() ? "" : statOf(helper).parent;
    if (!launcher.empty() && kill(std::stoi(launcher), SIGKILL) == 0) {
      *launcherKilled = true;
      *helperEnded = waitUntil([&] { return processEnded(helper); }, 5);
    }
    *handled = true;
    return fwtest::Reply::text("{\"java\": {}}");
  });
  ProbeOutput output = probe({server.url("/launcher.json"), "1048576"});
  // The probe has ended; the handler may still be watching the helper.
  waitUntil([&] { return handled->load(); }, 10);
  EXPECT_TRUE(*launcherKilled);
  // A probe ended by a signal is reported as 128 plus the signal number, here 128 + 9 = 137.
  EXPECT_EQ(output.exitCode, 128 + SIGKILL);
  EXPECT_TRUE(*helperEnded) << "the helper went on after the launcher was killed";
}

}  // namespace
