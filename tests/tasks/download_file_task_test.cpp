/*
 * Runs download tasks on a task runner against a loopback server and checks what an ending leaves
 * behind: the file, the requests seen, the log, the window calls and the tasks queued next. A test
 * sets up the server's answer, then the task and its successors, and then calls runTasks, which
 * returns once the chain has ended or was aborted. The checks that follow read the state shared
 * through TaskEnvironment. Its journal is compared as text, where "name<message" is a task that
 * ran with its origin's message and "-" stands for no origin.
 */
#include "tasks/DownloadFileTask.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RecordingTask.h"
#include "TaskEnvironment.h"
#include "download/DownloadConsumer.h"
#include "http/compressed.h"
#include "support/CloseOnProgress.h"
#include "support/LoopbackServer.h"
#include "support/TestContent.h"

namespace fwtest {
namespace {

using std::chrono::milliseconds;

// A download task with recording successors "success" and "failure", queued
// first on the environment's runner, followed by an entry "after".
struct Chain {
  Chain(TaskEnvironment& env, const std::string& url, int tries, const std::string& hash)
      : destination(env.dir / "download.bin"),
        success(env.make<RecordingTask>("success", true, env.journal)),
        failure(env.make<RecordingTask>("failure", true, env.journal)),
        download(env.make<DownloadFileTask>(url, destination, "Downloading game", tries, hash,
                                            success, failure)) {
    env.runner.addTask(download, nullptr);
    // Added after the download, with no origin, so it shows as "after<-". A successor that the
    // download queues has to land between the two, and the journal order in the tests proves it.
    env.runner.addTask(env.make<RecordingTask>("after", true, env.journal), nullptr);
  }

  // These members are initialized in the order declared here, and the initializer of download
  // reads destination, success and failure. Moving download above them would pass it unset values.
  std::string destination;
  std::shared_ptr<RecordingTask> success;
  std::shared_ptr<RecordingTask> failure;
  std::shared_ptr<DownloadFileTask> download;
};

// The window calls without the progress of a transfer (a progress update
// comes only once a transfer has run for a while, which depends on the
// machine's speed).
std::vector<std::string> withoutProgress(const std::vector<std::string>& calls) {
  std::vector<std::string> kept;
  for (const std::string& call : calls) {
    // The detail text counts as progress only if it ends a size with " MB)". The empty
    // "setDetailText()" that opens an attempt therefore stays in the list, as attemptCalls
    // expects.
    bool progress = call.rfind("setProgress(", 0) == 0 || (call.rfind("setDetailText(", 0) == 0 &&
                                                           call.find(" MB)") != std::string::npos);
    if (!progress) kept.push_back(call);
  }
  return kept;
}

// The window is shown once, and each attempt then repeats three calls: one attempt gives 4
// entries, three give 10, and none leaves just "show()".
std::vector<std::string> attemptCalls(int attempts) {
  std::vector<std::string> calls{"show()"};
  for (int i = 0; i < attempts; ++i) {
    calls.insert(calls.end(),
                 {"setStatusText(Downloading game)", "setDetailText()", "setIndeterminate(0)"});
  }
  return calls;
}

TEST(DownloadFileTask, AVerifiedDownloadQueuesItsSuccessNextWithItselfAsOrigin) {
  TaskEnvironment env;
  LoopbackServer server;
  std::string body = patternedBody(3 * 1024 * 1024 + 17, 128);
  server.serve("/game.bin", Reply::fromFile([&] {
                 writeFile(env.dir / "served.bin", body);
                 return env.dir / "served.bin";
               }()));
  Chain chain(env, server.url("/game.bin"), 3, sha1OfContent(body));
  env.runner.runTasks(nullptr);

  ASSERT_EQ(describe(env.journal), "success< after<-");
  EXPECT_EQ(env.journal[0].origin, chain.download);
  EXPECT_EQ(readFile(chain.destination), body);
  EXPECT_EQ(server.requestCount("/game.bin"), 1);
  EXPECT_EQ(chain.download->message, "");
  std::vector<std::string> calls = env.window.names();
  // Progress calls may follow the opening ones, in a number that depends on timing, so only the
  // first four are compared. The min keeps a shorter list short, where a plain resize would pad it
  // with empty strings.
  calls.resize(std::min<size_t>(calls.size(), 4));
  EXPECT_EQ(calls, attemptCalls(1));
  env.window.close();  // a late close request reaches no stale request
}

TEST(DownloadFileTask, ServerFailuresUseEveryTryThenQueueTheFailure) {
  struct Case {
    const char* title;
    Reply reply;
    std::string cause;  // logged at every try
  };
  // Two ways for a body to end early: cut stops after 1,000 of its 200,000 bytes, while lie sends
  // all of its 5,000 bytes but announced 9,000. Both have to be logged as a lost connection and
  // not reach the digest check, which would log a hash mismatch.
  Reply cut = Reply::text(std::string(200000, 'x'));
  cut.closeAfterBytes = 1000;
  Reply lie = Reply::text(std::string(5000, 'x'));
  lie.announcedLength = 9000;
  const Case cases[] = {{"404", Reply::text("missing", 404), "HTTP 404 Not Found"},
                        {"500", Reply::text("", 500), "HTTP 500 Internal Server Error"},
                        {"connection closed mid-body", cut, "connection lost"},
                        {"announced length larger than the body", lie, "connection lost"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TaskEnvironment env;
    LoopbackServer server;
    server.serve("/f", c.reply);
    Chain chain(env, server.url("/f"), 3, "0000000000000000000000000000000000000000");
    // An earlier file at the destination must be gone after the failure, even for the 404, where
    // no byte of the wanted file ever arrived.
    writeFile(chain.destination, "an old file");
    env.runner.runTasks(nullptr);

    EXPECT_EQ(server.requestCount("/f"), 3) << c.title;
    EXPECT_EQ(chain.download->message, "Failed to download") << c.title;
    EXPECT_FALSE(std::filesystem::exists(chain.destination)) << c.title;
    EXPECT_EQ(describe(env.journal), "failure<Failed to download after<-") << c.title;
    EXPECT_EQ(env.journal[0].origin, chain.download) << c.title;
    EXPECT_EQ(withoutProgress(env.window.names()), attemptCalls(3)) << c.title;
    const std::string line = "Download failed: " + c.cause + " (" + server.url("/f") + ")\n";
    std::string log = env.logText();
    size_t first = log.find(line);
    // Asserted first because the next search starts at first + 1. That second search then proves
    // that the line was logged at least twice.
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(line, first + 1), std::string::npos) << log;
  }
}

// A broken first transfer is retried into an emptied file.
TEST(DownloadFileTask, ARetryStartsFromAnEmptyFile) {
  TaskEnvironment env;
  LoopbackServer server;
  std::string body = patternedBody(300000, 128);
  server.serve("/f", [body](const SeenRequest&, int hit) {
    Reply r;
    r.body = body;
    // Only the first answer is cut, at 100,000 of 300,000 bytes. Were those bytes left in front of
    // the second body, the file would hold 400,000 bytes, and both the digest and the comparison
    // below would fail.
    if (hit == 1) r.closeAfterBytes = 100000;
    return r;
  });
  Chain chain(env, server.url("/f"), 2, sha1OfContent(body));
  env.runner.runTasks(nullptr);
  EXPECT_EQ(server.requestCount("/f"), 2);
  EXPECT_EQ(readFile(chain.destination), body);
  // Only the eight characters of "success<" are compared, because the origin's message after them
  // may still be the one set by the failed first try.
  EXPECT_EQ(describe(env.journal).substr(0, 8), "success<");
}

TEST(DownloadFileTask, ClosingTheWindowDuringATransferAbortsAtOnce) {
  TaskEnvironment env;
  LoopbackServer server;
  Reply slow;
  slow.body = patternedBody(4 * 1024 * 1024, 128);
  slow.bytesPerSecond = 256 * 1024;  // some 16 s for the whole body
  server.serve("/slow", slow);
  Chain chain(env, server.url("/slow"), 3, "0000000000000000000000000000000000000000");

  CloseOnProgress user(env.window);
  auto begin = std::chrono::steady_clock::now();
  env.runner.runTasks(nullptr);
  auto took = std::chrono::steady_clock::now() - begin;
  user.finish();

  EXPECT_TRUE(user.progressed());
  // The whole body needs 4 MiB / 256 KiB per second = 16 s, so ending within 8 s shows that the
  // transfer was broken off and not read to its end.
  EXPECT_LT(took, std::chrono::seconds(8));
  EXPECT_EQ(chain.download->message, "Aborted");
  EXPECT_FALSE(std::filesystem::exists(chain.destination));
  EXPECT_EQ(server.requestCount("/slow"), 1);
  EXPECT_TRUE(env.journal.empty());  // neither the failure nor "after" ran
  // The abort still queues the failure, right behind the download and with it as origin, which
  // makes three entries: download, failure, after. The runner stops without advancing, so its
  // index stays at 0 and neither of the other two runs.
  ASSERT_EQ(env.runner.getTasks().size(), 3u);
  EXPECT_EQ(env.runner.getTasks()[1].first, chain.failure);
  EXPECT_EQ(env.runner.getTasks()[1].second, chain.download);
  EXPECT_EQ(env.runner.getCurrentIndex(), 0u);
}

struct MismatchCase {
  const char* title;
  std::string body;
  std::string diagnostics;  // logged once per attempt
};

class DownloadMismatch : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(DownloadMismatch, LogsTheDiagnosticsAndFinallyFails) {
  const MismatchCase& c = GetParam();
  TaskEnvironment env;
  LoopbackServer server;
  server.serve("/f", Reply::text(c.body));
  Chain chain(env, server.url("/f"), 2, "0000000000000000000000000000000000000000");
  std::string before = env.logText();
  env.runner.runTasks(nullptr);

  const std::string cause = "Download failed: SHA-1 mismatch (" + server.url("/f") + ")\n";
  // The log is compared as a whole, so the two attempts must add their diagnostics and cause in
  // this order and nothing else. The text taken before the run removes what the setup logged.
  EXPECT_EQ(env.logText(), before + c.diagnostics + cause + c.diagnostics + cause);
  EXPECT_EQ(server.requestCount("/f"), 2);
  // A body that arrives whole but has the wrong digest leaves the message empty, unlike a failed
  // transfer, which sets "Failed to download".
  EXPECT_EQ(chain.download->message, "");
  EXPECT_FALSE(std::filesystem::exists(chain.destination));
  EXPECT_EQ(describe(env.journal), "failure< after<-");
}

const std::string kHashLine = "Failed to download, hash mismatch\n";

// The size is cut down to whole units of 1,024 bytes: 2,047 gives 1 kB, 5,000 gives 4 kB and 110
// gives 0 kB. The data line appears only if the first ten bytes are text, so a 0xC3 as the tenth
// byte suppresses it. A shorter file is filled up to ten with NUL bytes, hence the five after
// "proxy"; they are built with std::string because a plain literal would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadMismatch,
    ::testing::Values(
        MismatchCase{"a text page of 2,047 bytes", "<html><body>" + std::string(2035, 'p'),
                     kHashLine + "Size of downloaded file: 1 kB\n" +
                         "Data of downloaded file starts width: \"<html><bod\" - Possibly bad "
                         "proxy :(\n"},
        MismatchCase{"a binary file", patternedBody(5000, 128),
                     kHashLine + "Size of downloaded file: 4 kB\n"},
        MismatchCase{"binary after nine text bytes", "123456789\xC3" + std::string(100, 'a'),
                     kHashLine + "Size of downloaded file: 0 kB\n"},
        MismatchCase{"a text file shorter than ten bytes", "proxy",
                     kHashLine + "Size of downloaded file: 0 kB\n" +
                         "Data of downloaded file starts width: \"proxy" + std::string(5, '\0') +
                         "\" - Possibly bad proxy :(\n"}));

// The SHA-1 is compared letter by letter with a lower-case digest, so even the right body fails
// both tries. The SHA-256 differs here: a later test has it accepted in upper case.
TEST(DownloadFileTask, AnUpperCaseExpectedHashNeverMatches) {
  TaskEnvironment env;
  LoopbackServer server;
  std::string body = patternedBody(10000, 128);
  server.serve("/f", Reply::text(body));
  std::string upper = sha1OfContent(body);
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_NE(upper, sha1OfContent(body));  // the digest has letters
  Chain chain(env, server.url("/f"), 2, upper);
  env.runner.runTasks(nullptr);
  EXPECT_EQ(server.requestCount("/f"), 2);
  EXPECT_FALSE(std::filesystem::exists(chain.destination));
  EXPECT_EQ(describe(env.journal), "failure< after<-");
}

// With no tries the task sends no request, yet it still shows the window, removes the old file and
// queues its failure. The message stays empty because no transfer failed.
TEST(DownloadFileTask, ZeroTriesMakesNoAttempt) {
  TaskEnvironment env;
  LoopbackServer server;
  server.serve("/f", Reply::text("content"));
  Chain chain(env, server.url("/f"), 0, "");
  writeFile(chain.destination, "left from before");
  env.runner.runTasks(nullptr);
  EXPECT_EQ(server.requestCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(chain.destination));
  EXPECT_EQ(describe(env.journal), "failure< after<-");
  EXPECT_EQ(env.window.names(), attemptCalls(0));
}

TEST(DownloadFileTask, WithoutSuccessorsItOnlyAnswers) {
  TaskEnvironment env;
  LoopbackServer server;
  server.serve("/f", Reply::text("content"));
  auto good = env.make<DownloadFileTask>(server.url("/f"), env.dir / "a", "A", 1,
                                         sha1OfContent("content"), nullptr, nullptr);
  auto bad = env.make<DownloadFileTask>(server.url("/missing"), env.dir / "b", "B", 1, "", nullptr,
                                        nullptr);
  env.runner.addTask(good, nullptr);
  env.runner.addTask(bad, nullptr);
  env.runner.addTask(env.make<RecordingTask>("after", true, env.journal), nullptr);
  env.runner.runTasks(nullptr);
  EXPECT_EQ(describe(env.journal), "after<-");
  // Null successors add nothing to the list: it keeps the three tasks added above, and the failed
  // second download does not stop the third from running.
  EXPECT_EQ(env.runner.getTasks().size(), 3u);
  EXPECT_EQ(readFile(env.dir / "a"), "content");
}

// A destination that cannot be written (its folder is missing): every try
// finds no file with the digest; the chain goes on with the failure.
TEST(DownloadFileTask, AnUnwritableDestinationFailsCleanly) {
  TaskEnvironment env;
  LoopbackServer server;
  server.serve("/f", Reply::text("content"));
  auto failure = env.make<RecordingTask>("failure", true, env.journal);
  // Nothing creates the folder, so opening the partial file beside the destination gives ENOENT on
  // both tries.
  std::string destination = env.dir / "missing-folder/file.bin";
  auto task = env.make<DownloadFileTask>(server.url("/f"), destination, "A", 2,
                                         sha1OfContent("content"), nullptr, failure);
  env.runner.addTask(task, nullptr);
  std::string before = env.logText();
  env.runner.runTasks(nullptr);
  EXPECT_EQ(describe(env.journal), "failure<Failed to download");
  EXPECT_FALSE(std::filesystem::exists(destination));
  // The failed open is named, not taken for a body that does not match.
  std::string once = "Download failed: cannot write " + destination + ".partial (error " +
                     std::to_string(ENOENT) + ") (" + server.url("/f") + ")\n";
  EXPECT_EQ(env.logText(), before + once + once);
}

std::string upper(std::string text) {
  // The cast matters because toupper is undefined for a negative char, which a byte above 127
  // would be where char is signed.
  for (char& ch : text) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

struct CheckCase {
  const char* title;
  size_t served;  // bytes the server sends
  bool announced;
  std::optional<uint64_t> size;
  std::string sha256;  // "" : not set
  std::string cause;   // "" : verified
};

// The optional size and SHA-256 beside the SHA-1, on a body of 300,000 bytes.
TEST(DownloadFileTask, ExpectedSizeAndSha256MustMatchToo) {
  const std::string body = patternedBody(300000, 128);
  const std::string right = sha256Hex(body);
  // Rows differ in when the size can be judged. A body that is too short shows only at its end, as
  // with 300,000 bytes against 300,001. One that is too long can show from the announced length;
  // without that, only once the bytes received pass the limit, as with 299,999.
  const CheckCase cases[] = {
      {"size and SHA-256 right", 300000, true, 300000, right, ""},
      {"SHA-256 in upper case", 300000, true, std::nullopt, upper(right), ""},
      {"size right, chunked", 300000, false, 300000, "", ""},
      {"SHA-256 of something else", 300000, true, std::nullopt, sha256Hex("other"),
       "SHA-256 mismatch"},
      {"shorter than expected", 300000, true, 300001, "",
       "size mismatch: 300000 bytes, expected 300001"},
      {"longer than expected", 300000, true, 1000, "",
       "size mismatch: longer than the expected 1000 bytes"},
      {"longer than expected, chunked", 300000, false, 299999, "",
       "size mismatch: longer than the expected 299999 bytes"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.title);
    TaskEnvironment env;
    LoopbackServer server;
    Reply reply;
    reply.body = body.substr(0, c.served);
    reply.announceLength = c.announced;
    server.serve("/f", reply);
    // The SHA-1 is right in every row, so a failure can come only from the size or the SHA-256 set
    // below.
    Chain chain(env, server.url("/f"), 2, sha1OfContent(body));
    if (c.size) chain.download->setExpectedSize(*c.size);
    if (!c.sha256.empty()) chain.download->setExpectedSha256(c.sha256);
    env.runner.runTasks(nullptr);
    std::string log = env.logText();
    if (c.cause.empty()) {
      EXPECT_EQ(describe(env.journal), "success< after<-");
      EXPECT_EQ(readFile(chain.destination), body);
      EXPECT_EQ(server.requestCount("/f"), 1);
      EXPECT_EQ(log.find("Download failed"), std::string::npos) << log;
    } else {
      EXPECT_EQ(describe(env.journal), "failure< after<-");
      EXPECT_FALSE(std::filesystem::exists(chain.destination));
      EXPECT_EQ(server.requestCount("/f"), 2);
      EXPECT_NE(log.find("Download failed: " + c.cause + " (" + server.url("/f") + ")\n"),
                std::string::npos)
          << log;
      EXPECT_EQ(chain.download->message, "");
    }
  }
}

// A body without end: the size stops it at once, and the file on disk never
// grows past the size (watched while the transfer runs).
TEST(DownloadFileTask, ExpectedSizeStopsAnEndlessBodyEarly) {
  TaskEnvironment env;
  LoopbackServer server;
  Reply endless;
  endless.body = patternedBody(64 * 1024 * 1024, 128);
  endless.announceLength = false;
  endless.bytesPerSecond = 8 * 1024 * 1024;  // eight seconds for all of it
  server.serve("/f", endless);
  Chain chain(env, server.url("/f"), 1, "0000000000000000000000000000000000000000");
  chain.download->setExpectedSize(256 * 1024);
  std::atomic<bool> done{false};
  std::atomic<uint64_t> largest{0};
  std::thread watcher([&] {
    while (!done) {
      std::error_code error;
      // The overload with an error code is needed because the file may not exist at the moment of
      // the look. The other one would throw, and an exception leaving this thread ends the
      // program.
      uint64_t size = std::filesystem::file_size(chain.destination, error);
      if (!error) largest = std::max<uint64_t>(largest, size);
      std::this_thread::sleep_for(milliseconds(2));
    }
  });
  auto begin = std::chrono::steady_clock::now();
  env.runner.runTasks(nullptr);
  auto took = std::chrono::steady_clock::now() - begin;
  // Has to come before the join, since the watcher loops until it sees the flag and the join would
  // otherwise wait forever.
  done = true;
  watcher.join();
  EXPECT_LT(took, std::chrono::seconds(6));  // far from the eight seconds of the whole body
  EXPECT_LE(largest.load(), 256u * 1024);
  EXPECT_EQ(describe(env.journal), "failure< after<-");
}

// A server that sends the file gzip-encoded (asked or not): the file on
// disk, its size and its digests are the decoded bytes, and the progress
// shows the bytes so far without a total.
TEST(DownloadFileTask, AGzipEncodedAnswerIsStoredDecoded) {
  TaskEnvironment env;
  LoopbackServer server;
  std::string body;
  // Lines that repeat every 977 entries compress well. The assertion below makes sure that the
  // encoded body is under a quarter of the decoded one, so counting or hashing the encoded bytes
  // could not pass for the expected size and digests.
  for (int i = 0; body.size() < 2000000; ++i) body += "entry " + std::to_string(i % 977) + "\n";
  Reply reply;
  reply.body = compressed(body);
  reply.headers = {{"Content-Encoding", "gzip"}};
  reply.bytesPerSecond = reply.body.size() * 5 / 3;  // some 600 ms: several progress updates
  ASSERT_LT(reply.body.size(), body.size() / 4);
  server.serve("/f", reply);
  Chain chain(env, server.url("/f"), 1, sha1OfContent(body));
  chain.download->setExpectedSize(body.size());
  chain.download->setExpectedSha256(sha256Hex(body));
  env.runner.runTasks(nullptr);
  EXPECT_EQ(describe(env.journal), "success< after<-") << env.logText();
  EXPECT_EQ(readFile(chain.destination), body);
  std::vector<RecordingWindow::Call> details = env.window.callsNamed("setDetailText");
  ASSERT_GE(details.size(), 2u);
  // Starts at 1 because the first detail text is the empty one that opens the attempt. On it,
  // size() - 3 would wrap around and substr would throw.
  for (size_t i = 1; i < details.size(); ++i) {
    EXPECT_EQ(details[i].arg.find('/'), std::string::npos) << details[i].arg;
    EXPECT_EQ(details[i].arg.substr(details[i].arg.size() - 3), " MB") << details[i].arg;
  }
}

// Keeps every byte it is given, across beginnings.
class AllBytesConsumer : public download::DownloadConsumer {
 public:
  // Clearing the bytes here would hide an error body handed over in an earlier attempt, which is
  // what the test below looks for.
  void begin() override {}
  void consume(const char* data, std::size_t size) override { bytes.append(data, size); }
  void complete() override { completed = true; }
  void abandon() override {}
  std::string bytes;
  bool completed = false;
};

// An error answer's body, plain or marked gzip and sent plain, is not the
// file: the consumer never sees it and it is no progress; the next try
// fetches the file.
TEST(DownloadFileTask, AnErrorAnswersBodyIsNeitherTheFileNorProgress) {
  const std::string body = unrepeatingBody(300000);
  struct Case {
    const char* title;
    bool markedGzip;
  } cases[] = {{"plain", false}, {"marked gzip, sent plain", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TaskEnvironment env;
    LoopbackServer server;
    const bool gzip = c.markedGzip;
    server.serve("/f", [body, gzip](const SeenRequest&, int hit) {
      if (hit > 1) return Reply::text(body);
      Reply busy = Reply::text(std::string(5000, 'e'), 503);
      busy.headers = {{"Retry-After", "0"}};
      if (gzip) busy.headers.push_back({"Content-Encoding", "gzip"});
      return busy;
    });
    Chain chain(env, server.url("/f"), 2, sha1OfContent(body));
    auto consumer = std::make_unique<AllBytesConsumer>();
    // The task takes ownership of the consumer, so this reference is the only way left to read it.
    // It holds as long as the task, kept by chain, keeps the consumer.
    AllBytesConsumer& seen = *consumer;
    chain.download->setConsumer(std::move(consumer));
    std::vector<uint64_t> totals;
    chain.download->setProgressListener(
        [&totals](uint64_t, uint64_t total) { totals.push_back(total); });
    env.runner.runTasks(nullptr);
    // The message set by the 503 on the first try is not cleared by the later success, so the
    // success sees "Failed to download" from its origin.
    EXPECT_EQ(describe(env.journal), "success<Failed to download after<-") << env.logText();
    EXPECT_EQ(readFile(chain.destination), body);
    EXPECT_TRUE(seen.bytes == body) << seen.bytes.size() << " bytes";
    EXPECT_TRUE(seen.completed);
    // A report made from the error answer would carry another total, such as its 5,000 bytes, and
    // fail here.
    for (uint64_t total : totals) EXPECT_EQ(total, body.size());
    EXPECT_NE(env.logText().find("HTTP 503 Service Unavailable"), std::string::npos)
        << env.logText();
  }
}

// "0.NN / 0.60 MB"
bool isPartOfSixHundredKB(const std::string& text) {
  // The length is checked first, so the later positions exist: four characters for "0.NN" and ten
  // for " / 0.60 MB" make 14.
  return text.size() == 14 && text.compare(0, 2, "0.") == 0 &&
         std::isdigit(static_cast<unsigned char>(text[2])) &&
         std::isdigit(static_cast<unsigned char>(text[3])) &&
         text.compare(4, 10, " / 0.60 MB") == 0;
}

// A transfer of about 600 ms: the window's progress pair is paced.
TEST(DownloadFileTask, ProgressIsPacedAndFormatted) {
  TaskEnvironment env;
  LoopbackServer server;
  Reply slow;
  slow.body = patternedBody(600000, 128);
  slow.bytesPerSecond = 1000000;
  server.serve("/f", slow);
  Chain chain(env, server.url("/f"), 1, sha1OfContent(slow.body));
  env.runner.runTasks(nullptr);
  ASSERT_EQ(describe(env.journal), "success< after<-");

  std::vector<RecordingWindow::Call> calls = env.window.calls();
  ASSERT_GE(calls.size(), 4u);
  // Index 3 follows from the order in attemptCalls: show, status text, cleared detail text,
  // indeterminate.
  auto start = calls[3].at;  // setIndeterminate(0), just before the request
  std::vector<RecordingWindow::Call> progress = env.window.callsNamed("setProgress");
  std::vector<RecordingWindow::Call> details = env.window.callsNamed("setDetailText");
  ASSERT_GE(progress.size(), 2u);
  ASSERT_EQ(details.size(), progress.size() + 1);  // plus the clearing ""
  // Updates are paced more than 100 ms apart by the task's clock. The window stamps its calls at
  // slightly different moments, so 95 ms leaves a little room.
  EXPECT_GE(progress[0].at - start, milliseconds(95));
  for (size_t i = 0; i < progress.size(); ++i) {
    // The last update, the whole file, comes as soon as it has arrived.
    const bool whole = i + 1 == progress.size();
    if (i > 0) {
      if (!whole) {
        EXPECT_GE(progress[i].at - progress[i - 1].at, milliseconds(95));
      }
      EXPECT_GE(std::stoi(progress[i].arg), std::stoi(progress[i - 1].arg));
    }
    // The index is one ahead because details[0] is the clearing call, so details[i + 1] belongs to
    // progress[i].
    EXPECT_TRUE(isPartOfSixHundredKB(details[i + 1].arg)) << details[i + 1].arg;
  }
  EXPECT_EQ(progress.back().arg, "100");
  EXPECT_EQ(details.back().arg, "0.60 / 0.60 MB");
}

}  // namespace
}  // namespace fwtest
