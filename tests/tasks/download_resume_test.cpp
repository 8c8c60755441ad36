// A cut download continues where it stopped: on the next attempt and on the
// next start, and only when the server's answer continues the kept bytes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RecordingTask.h"
#include "TaskEnvironment.h"
#include "download/DownloadPause.h"
#include "support/LoopbackServer.h"
#include "support/TestContent.h"
#include "tasks/DownloadFileTask.h"

#if defined(__SANITIZE_THREAD__)
// GCC announces ThreadSanitizer with a macro of its own, Clang through __has_feature.
#define FW_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The feature test has its own nested #if because a preprocessor without __has_feature could not
// parse the call, even behind a defined() in the same condition.
#define FW_UNDER_TSAN 1
#endif
#endif
#ifndef FW_UNDER_TSAN
// Always defined in the end, so the test below can use a plain #if.
#define FW_UNDER_TSAN 0
#endif

namespace fwtest {
namespace {

using std::chrono::milliseconds;

const size_t kSize = 2 * 1024 * 1024;
const size_t kHalf = kSize / 2;

// A download task and its recording successors, queued on the runner.
struct Download {
  // The body serves only to compute the expected digest. No "after" entry is queued here, so the
  // journal holds just the successor that ran.
  Download(TaskEnvironment& env, const std::string& url, int tries, const std::string& body)
      : destination(env.dir / "download.bin"),
        task(env.make<DownloadFileTask>(url, destination, "Downloading game", tries,
                                        sha1OfContent(body),
                                        env.make<RecordingTask>("success", true, env.journal),
                                        env.make<RecordingTask>("failure", true, env.journal))) {
    env.runner.addTask(task, nullptr);
  }
  std::string destination;
  std::shared_ptr<DownloadFileTask> task;
};

// What a cut download leaves for the next attempt: the kept bytes and the
// record naming the address, the validator "v1" and the whole length.
void leaveKeptPart(const Download& download, const std::string& kept, const std::string& url) {
  // Both files are needed, since a partial without its record is thrown away. Call this after the
  // Download is built, which fixes the destination, and before runTasks, which looks for the
  // files.
  writeFile(download.destination + ".partial", kept);
  writeFile(download.destination + ".validator",
            "url " + url + "\nvalidator \"v1\"\nlength " + std::to_string(kSize) + "\n");
}

// The etag is passed with its quotes, as it stands in the header. Serving the same body under
// another etag stands for a file that changed on the server.
Reply ranged(const std::string& body, const std::string& etag) {
  Reply reply;
  reply.body = body;
  reply.ranges = true;
  reply.etag = etag;
  return reply;
}

TEST(DownloadResume, ACutAtHalfFetchesOnlyTheRest) {
  TaskEnvironment env;
  LoopbackServer server;
  // No stretch of the body repeats, so a piece appended at the wrong offset cannot produce the
  // right bytes by chance.
  const std::string body = unrepeatingBody(kSize);
  server.serve("/f", [body](const SeenRequest&, int hit) {
    Reply reply = ranged(body, "\"v1\"");
    // Only the first answer is cut; the second one honours the Range header and sends the
    // remaining half.
    if (hit == 1) reply.closeAfterBytes = kHalf;
    return reply;
  });
  Download download(env, server.url("/f"), 3, body);
  download.task->setExpectedSize(kSize);
  env.runner.runTasks(nullptr);

  // The message of the failed first try stays on the task, so the success successor sees it
  // although the download ended well.
  EXPECT_EQ(describe(env.journal), "success<Failed to download") << env.logText();
  // Compared inside EXPECT_TRUE so that a failure does not print two bodies of 2 MiB.
  EXPECT_TRUE(readFile(download.destination) == body);
  std::vector<SeenRequest> seen = server.requests("/f");
  ASSERT_EQ(seen.size(), 2u) << env.logText();
  EXPECT_FALSE(seen[0].hasHeader("Range"));
  // The first missing byte has the index of the kept size, so after 1,048,576 bytes the request
  // says "bytes=1048576-".
  EXPECT_EQ(seen[1].header("Range"), "bytes=" + std::to_string(kHalf) + "-");
  EXPECT_EQ(seen[1].header("If-Range"), "\"v1\"");
  EXPECT_EQ(server.bytesServed("/f"), kSize);  // every byte once
  // Neither helper file may outlive a finished download.
  EXPECT_FALSE(std::filesystem::exists(download.destination + ".partial"));
  EXPECT_FALSE(std::filesystem::exists(download.destination + ".validator"));
}

// Answers to the Range request that must not be appended; each time the
// download starts again from zero and still ends with the right file.
TEST(DownloadResume, AnAnswerThatDoesNotContinueStartsFromZero) {
  const std::string body = unrepeatingBody(kSize);
  struct Case {
    const char* title;
    Handler second;  // the answer to the Range request
    int requests;    // in all
  } cases[] = {
      {"the validator changed", [body](const SeenRequest&, int) { return ranged(body, "\"v2\""); },
       3},
      {"200 to a Range request", [body](const SeenRequest&, int) { return Reply::text(body); }, 3},
      {"206 from the wrong offset",
       [body](const SeenRequest&, int) {
         // The answer describes itself correctly but starts 1,000 bytes too early; appending it
         // would store those bytes twice.
         Reply reply;
         reply.status = 206;
         reply.body = body.substr(kHalf - 1000);
         reply.headers = {{"Content-Range", "bytes " + std::to_string(kHalf - 1000) + "-" +
                                                std::to_string(kSize - 1) + "/" +
                                                std::to_string(kSize)}};
         return reply;
       },
       3},
      {"206 for a resource of another size",
       [body](const SeenRequest&, int) {
         // The bytes are the missing half, but the range promises one more than is sent and a
         // total of 2,097,153, while the record says 2,097,152. The header alone has to be enough
         // for the refusal.
         Reply reply;
         reply.status = 206;
         reply.body = body.substr(kHalf);
         reply.headers = {{"Content-Range", "bytes " + std::to_string(kHalf) + "-" +
                                                std::to_string(kSize) + "/" +
                                                std::to_string(kSize + 1)}};
         return reply;
       },
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TaskEnvironment env;
    LoopbackServer server;
    Handler second = c.second;
    // Three stages: the first hit is cut at half, a request with Range gets the answer under test,
    // and a request without Range gets the whole file.
    server.serve("/f", [body, second](const SeenRequest& request, int hit) {
      if (hit == 1) {
        Reply reply = ranged(body, "\"v1\"");
        reply.closeAfterBytes = kHalf;
        return reply;
      }
      if (request.hasHeader("Range")) return second(request, hit);
      return ranged(body, "\"v2\"");
    });
    // Two tries but three requests: after a refused continuation the fresh request is made within
    // the same try. If it cost a try, the download would fail here.
    Download download(env, server.url("/f"), 2, body);
    env.runner.runTasks(nullptr);
    EXPECT_EQ(describe(env.journal), "success<Failed to download") << env.logText();
    EXPECT_TRUE(readFile(download.destination) == body);
    std::vector<SeenRequest> seen = server.requests("/f");
    ASSERT_EQ(seen.size(), size_t(c.requests)) << env.logText();
    EXPECT_TRUE(seen[1].hasHeader("Range"));
    // The last request must be the fresh one, or the file would have been completed from the
    // refused answer.
    EXPECT_FALSE(seen.back().hasHeader("Range"));
  }
}

// Answers to the Range request that bring none of the rest, every time:
// marked gzip with a plain body, which the transport cannot decode, or cut
// before the first byte. The kept part goes and the file is fetched whole,
// within the same try or the next, instead of every try resuming alike.
TEST(DownloadResume, AnAnswerToTheRangeRequestBringingNothingFetchesWhole) {
  const std::string body = unrepeatingBody(kSize);
  struct Case {
    const char* title;
    Reply answer;  // to the Range request
    bool markedGzip = true;
  } cases[] = {
      {"503", Reply::text("Service Unavailable: come back later", 503)},
      {"206 continuing the kept part", ranged(body, "\"v1\"")},
      {"206 cut before its first byte", ranged(body, "\"v1\""), false},
  };
  cases[2].answer.closeAfterBytes = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.title);
    if (c.markedGzip) c.answer.headers.push_back({"Content-Encoding", "gzip"});
    TaskEnvironment env;
    LoopbackServer server;
    const Reply answer = c.answer;
    server.serve("/f", [body, answer](const SeenRequest& request, int) {
      return request.hasHeader("Range") ? answer : Reply::text(body);
    });
    Download download(env, server.url("/f"), 3, body);
    leaveKeptPart(download, body.substr(0, kHalf), server.url("/f"));
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    download.task->setProgressListener([&progress](uint64_t received, uint64_t total) {
      progress.push_back({received, total});
    });
    env.runner.runTasks(nullptr);
    EXPECT_EQ(describe(env.journal).substr(0, 8), "success<") << env.logText();
    EXPECT_TRUE(readFile(download.destination) == body);
    std::vector<SeenRequest> seen = server.requests("/f");
    ASSERT_GE(seen.size(), 2u) << env.logText();
    EXPECT_TRUE(seen[0].hasHeader("Range"));
    EXPECT_FALSE(seen.back().hasHeader("Range"));
    EXPECT_LE(seen.size(), 3u);
    // Progress never counts the undecodable answer as the file's.
    for (const auto& [received, total] : progress) EXPECT_LE(received, kSize);
  }
}

// A resume that got no answer at all (the server is gone) keeps the part
// for the next start: only an answer that brings nothing ends resuming.
TEST(DownloadResume, NoAnswerAtAllKeepsTheKeptPart) {
  TaskEnvironment env;
  const std::string body = unrepeatingBody(kSize);
  std::string url;
  {
    LoopbackServer gone;
    url = gone.url("/f");
  }
  Download download(env, url, 2, body);
  leaveKeptPart(download, body.substr(0, kHalf), url);
  env.runner.runTasks(nullptr);
  EXPECT_EQ(describe(env.journal), "failure<Failed to download") << env.logText();
  EXPECT_TRUE(readFile(download.destination + ".partial") == body.substr(0, kHalf));
  EXPECT_TRUE(std::filesystem::exists(download.destination + ".validator"));
}

TEST(DownloadResume, APartialOfAnotherAddressIsNotContinued) {
  TaskEnvironment env;
  LoopbackServer server;
  const std::string body = unrepeatingBody(kSize);
  server.serve("/f", ranged(body, "\"v1\""));
  Download download(env, server.url("/f"), 1, body);
  // The kept bytes are correct and the validator matches, so the address in the record is the only
  // reason to refuse them. The single try shows that starting over costs none.
  leaveKeptPart(download, body.substr(0, kHalf), server.url("/elsewhere"));
  env.runner.runTasks(nullptr);
  EXPECT_EQ(describe(env.journal), "success<");
  EXPECT_TRUE(readFile(download.destination) == body);
  EXPECT_FALSE(server.lastRequest("/f").hasHeader("Range"));
}

// A kept part whose bytes are wrong (the server's file changed under the
// same validator) fails the digest; the partial goes and the next attempt
// starts from zero.
TEST(DownloadResume, AWrongKeptPartIsDiscardedAfterTheMismatch) {
  TaskEnvironment env;
  LoopbackServer server;
  const std::string body = unrepeatingBody(kSize);
  server.serve("/f", ranged(body, "\"v1\""));
  Download download(env, server.url("/f"), 2, body);
  // Address, validator and length all fit, so the server continues and the answer is accepted.
  // Only the digest over the kept and the new bytes can reveal the wrong half.
  leaveKeptPart(download, std::string(kHalf, 'x'), server.url("/f"));
  env.runner.runTasks(nullptr);
  EXPECT_EQ(describe(env.journal), "success<");
  EXPECT_TRUE(readFile(download.destination) == body);
  std::vector<SeenRequest> seen = server.requests("/f");
  // If the partial survived the mismatch, the second request would again ask for the rest and fail
  // in the same way.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].hasHeader("Range"));
  EXPECT_FALSE(seen[1].hasHeader("Range"));
  EXPECT_NE(env.logText().find("Download failed: SHA-1 mismatch"), std::string::npos);
}

// The updater killed in the middle of a download: the next run asks for the
// rest of what the killed one kept, and gets only that.
TEST(DownloadResume, AKilledProcessLeavesAPartialTheNextRunResumes) {
#if FW_UNDER_TSAN
  GTEST_SKIP() << "ThreadSanitizer does not support threads in the child of a threaded fork";
#endif
  TaskEnvironment env;
  LoopbackServer server;
  const std::string body = unrepeatingBody(kSize);
  Reply slow = ranged(body, "\"v1\"");
  slow.bytesPerSecond = 2 * 1024 * 1024;  // about a second for all of it
  server.serve("/f", slow);
  // Lies in this process's folder, not in the child's, so the partial survives the kill and the
  // second run finds it.
  const std::string destination = env.dir / "download.bin";
  const std::string partial = destination + ".partial";
  const std::string hash = sha1OfContent(body);
  const std::string url = server.url("/f");

  // The killed run cannot remove its own folder: it names it here, and this
  // process removes it.
  const std::string childFolder = env.dir / "killed-run-folder.txt";
  // The child gets only the thread that called fork, so the server goes on running in this process
  // and the child reaches it through the address.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child needs an environment of its own, with its own runner and window, and does not use
    // the copy inherited from the parent.
    TaskEnvironment own;
    writeFile(childFolder, own.dir.path());
    auto task =
        own.make<DownloadFileTask>(url, destination, "Downloading game", 1, hash, nullptr, nullptr);
    own.runner.addTask(task, nullptr);
    own.runner.runTasks(nullptr);
    // Leaves without destructors or exit handlers, so the child neither cleans up the parent's
    // objects nor goes on with the remaining tests. Getting here means the kill came too late,
    // which the parent sees from the status.
    _exit(0);
  }
  std::error_code error;
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  bool ended = false;
  // While the file does not exist, file_size returns the largest value, which is not below kHalf;
  // the check of the error keeps the loop waiting in that case.
  while (std::filesystem::file_size(partial, error) < kHalf || error) {
    // WNOHANG only looks and does not wait. A child that has ended is reaped by this call, so its
    // process id must not be signalled afterwards.
    ended = waitpid(child, &status, WNOHANG) == child;
    if (ended || std::chrono::steady_clock::now() > giveUp) break;
    std::this_thread::sleep_for(milliseconds(5));
  }
  if (!ended) {
    // SIGKILL cannot be caught, so the child has no chance to tidy up. This also ends a child that
    // is still running when the 60 seconds are over.
    kill(child, SIGKILL);
    // Waits until the child is really gone; before that the partial could still grow while it is
    // measured.
    waitpid(child, &status, 0);
  }
  // Done ahead of the asserts, which would leave the test and the folder behind. A path that does
  // not begin with the temp directory is not removed.
  const std::string killedFolder = readFile(childFolder);
  if (killedFolder.rfind(std::filesystem::temp_directory_path().string(), 0) == 0)
    std::filesystem::remove_all(killedFolder, error);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the first run ended before it was killed";
  // The kill lands at an arbitrary point between half and the whole, so the checks below use the
  // measured size and not a fixed one.
  uint64_t kept = std::filesystem::file_size(partial);
  ASSERT_GE(kept, kHalf);
  ASSERT_LT(kept, kSize);
  ASSERT_TRUE(std::filesystem::exists(destination + ".validator"));
  // The killed run was served from the same address, so its bytes are subtracted below.
  uint64_t servedBefore = server.bytesServed("/f");

  Download download(env, url, 1, body);
  env.runner.runTasks(nullptr);
  EXPECT_EQ(describe(env.journal), "success<");
  EXPECT_TRUE(readFile(destination) == body);
  EXPECT_EQ(server.lastRequest("/f").header("Range"), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(server.bytesServed("/f") - servedBefore, kSize - kept);
}

TEST(DownloadResume, RetryAfterOnABusyServerIsWaitedForThenTheDownloadGoesOn) {
  TaskEnvironment env;
  LoopbackServer server;
  const std::string body = unrepeatingBody(100000);
  server.serve("/f", [body](const SeenRequest&, int hit) {
    if (hit > 1) return ranged(body, "\"v1\"");
    Reply busy = Reply::text("busy", 503);
    busy.headers = {{"Retry-After", "1"}};
    return busy;
  });
  Download download(env, server.url("/f"), 2, body);
  env.runner.runTasks(nullptr);
  EXPECT_EQ(describe(env.journal), "success<Failed to download");
  EXPECT_EQ(server.requestCount("/f"), 2);
  EXPECT_NE(env.logText().find("Download failed: HTTP 503 Service Unavailable"), std::string::npos);
}

// The wait Retry-After asks for is kept, in both of its forms; a date is read
// on the server's clock (its Date is years behind ours, so on our clock the
// date has long passed and only the short back-off would be waited).
TEST(DownloadResume, RetryAfterInSecondsOrAsADateIsWaitedFor) {
  struct Case {
    const char* title;
    std::vector<std::pair<std::string, std::string>> headers;
  } cases[] = {
      {"seconds", {{"Retry-After", "2"}}},
      {"a date on the server's clock",
       {{"Date", "Sun, 09 Sep 2001 01:46:40 GMT"},
        {"Retry-After", "Sun, 09 Sep 2001 01:46:42 GMT"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TaskEnvironment env;
    LoopbackServer server;
    const std::string body = unrepeatingBody(1000);
    // The handler runs on the server's side while this thread is in runTasks, so the list of times
    // needs a lock for writing and for reading.
    std::mutex lock;
    std::vector<std::chrono::steady_clock::time_point> hits;
    server.serve("/f", [&](const SeenRequest&, int hit) {
      {
        std::lock_guard<std::mutex> hold(lock);
        hits.push_back(std::chrono::steady_clock::now());
      }
      if (hit > 1) return ranged(body, "\"v1\"");
      Reply busy = Reply::text("busy", 503);
      busy.headers = c.headers;
      return busy;
    });
    Download download(env, server.url("/f"), 2, body);
    env.runner.runTasks(nullptr);
    EXPECT_EQ(describe(env.journal), "success<Failed to download");
    std::lock_guard<std::mutex> hold(lock);
    ASSERT_EQ(hits.size(), 2u);
    // Both forms ask for two seconds: "2" directly, and 01:46:42 against the server's own
    // 01:46:40.
    EXPECT_GE(hits[1] - hits[0], milliseconds(1500));  // the back-off alone is 100 to 300 ms
  }
}

// The user closes the window while the task waits out a long Retry-After:
// the wait ends at once, as an abort.
TEST(DownloadResume, ClosingTheWindowDuringAPauseAborts) {
  TaskEnvironment env;
  LoopbackServer server;
  Reply busy = Reply::text("busy", 429);
  busy.headers = {{"Retry-After", "3600"}};
  server.serve("/f", busy);
  Download download(env, server.url("/f"), 3, "anything");
  // The first request shows that the transfer has begun; the 200 ms after it give the answer time
  // to arrive and the pause time to start, so that the close falls into the wait.
  std::thread user([&] {
    while (server.requestCount("/f") == 0) std::this_thread::sleep_for(milliseconds(5));
    std::this_thread::sleep_for(milliseconds(200));
    env.window.close();
  });
  auto begin = std::chrono::steady_clock::now();
  env.runner.runTasks(nullptr);
  auto took = std::chrono::steady_clock::now() - begin;
  user.join();
  EXPECT_LT(took, std::chrono::seconds(20));  // not the 30 s the pause allows
  EXPECT_EQ(download.task->message, "Aborted");
  // Two tries were left, but closing the window ends the task and not just the pause.
  EXPECT_EQ(server.requestCount("/f"), 1);
}

TEST(DownloadPause, BackOffWithJitterAndRetryAfter) {
  // 2026-10-21T07:28:00Z, the time the answers are received.
  const auto received = std::chrono::system_clock::time_point(std::chrono::seconds(1792567680));
  struct Case {
    const char* title;
    int attempt;
    int code;
    const char* retryAfter;
    const char* date;
    double jitter;
    long long ms;
  } cases[] = {
      {"first pause, no jitter", 1, 0, "", "", 0.5, 200},
      {"first pause, least jitter", 1, 0, "", "", 0.0, 100},
      {"second pause doubles", 2, 0, "", "", 0.5, 400},
      {"long runs stop doubling", 12, 0, "", "", 0.5, 5000},
      {"503 with Retry-After", 1, 503, "7", "", 0.5, 7000},
      {"429 with Retry-After", 1, 429, "2", "", 0.5, 2000},
      {"Retry-After is capped", 1, 503, "3600", "", 0.5, 30000},
      {"Retry-After shorter than the back-off", 3, 503, "0", "", 0.5, 800},
      {"Retry-After on another code is ignored", 1, 500, "20", "", 0.5, 200},
      {"a date against the time received", 1, 503, "Wed, 21 Oct 2026 07:28:09 GMT", "", 0.5, 9000},
      {"a date against the answer's own Date (the server's clock is ahead)", 1, 503,
       "Wed, 21 Oct 2026 08:00:04 GMT", "Wed, 21 Oct 2026 08:00:00 GMT", 0.5, 4000},
      {"an unreadable Date: the time received", 1, 429, "Wed, 21 Oct 2026 07:28:03 GMT",
       "yesterday", 0.5, 3000},
      {"the obsolete forms", 1, 503, "Wednesday, 21-Oct-26 07:28:05 GMT",
       "Wed Oct 21 07:28:00 2026", 0.5, 5000},
      {"a date long ahead is capped", 1, 503, "Fri, 31 Dec 9999 23:59:59 GMT", "", 0.5, 30000},
      {"a date already past asks for no wait", 2, 503, "Wed, 21 Oct 2026 07:00:00 GMT", "", 0.5,
       400},
      {"a date that is no date", 1, 503, "Wed, 30 Feb 2026 07:28:09 GMT", "", 0.5, 200},
      {"garbage is not read", 1, 503, "-5", "", 0.5, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    download::DownloadPause::Answer answer{c.code, c.retryAfter, c.date, received};
    EXPECT_EQ(download::DownloadPause::delayBefore(c.attempt, answer, c.jitter).count(), c.ms);
  }
}

}  // namespace
}  // namespace fwtest
