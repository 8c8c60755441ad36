// A download too slow to end in reasonable time is put off: it stops at
// once, keeps what it received, and the next start continues it. One that
// may not be put off keeps going and shows the estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RecordingTask.h"
#include "TaskEnvironment.h"
#include "support/LoopbackServer.h"
#include "support/TestContent.h"
#include "tasks/DownloadFileTask.h"

namespace fwtest {
namespace {

// 614400 bytes. Paced at a third of that per second, the transfer takes about three seconds, so
// the estimate due after one second still finds about two seconds left, which is more than the
// limit of zero.
const size_t kSize = 600 * 1024;

// Short limits for the test: estimate after a second, put off when more
// than none is left.
class ShortLimits {
 public:
  // The environment belongs to the whole process, so the limits reach the tasks without being
  // passed to them.
  ShortLimits() {
    setenv("FERNWATCH_DOWNLOAD_ESTIMATE_AFTER", "1", 1);
    setenv("FERNWATCH_DOWNLOAD_PUT_OFF_BEYOND", "0", 1);
  }
  // Runs also when a failed ASSERT leaves the test early, so the short limits don't reach later
  // tests in the same process.
  ~ShortLimits() {
    unsetenv("FERNWATCH_DOWNLOAD_ESTIMATE_AFTER");
    unsetenv("FERNWATCH_DOWNLOAD_PUT_OFF_BEYOND");
  }
};

// Range support and a fixed validator are what let a later start ask for the missing bytes alone.
Reply paced(const std::string& body, uint64_t bytesPerSecond) {
  Reply reply;
  reply.body = body;
  reply.ranges = true;
  reply.etag = "\"v1\"";
  reply.bytesPerSecond = bytesPerSecond;
  return reply;
}

TEST(DownloadPutOff, ATooSlowDownloadStopsKeepsItsPartAndIsContinuedLater) {
  ShortLimits limits;
  const std::string body = unrepeatingBody(kSize);
  // Both rounds use the same limits and the same slow server; only the putOffWith call differs, so
  // the second round shows that the limits alone don't stop a download.
  for (bool mayPutOff : {true, false}) {
    SCOPED_TRACE(mayPutOff ? "may be put off" : "keeps waiting");
    TaskEnvironment env;
    LoopbackServer server;
    // About three seconds for the whole body.
    server.serve("/f", paced(body, kSize / 3));
    const std::string destination = env.dir / "download.bin";
    auto task = env.make<DownloadFileTask>(server.url("/f"), destination, "Downloading game", 3,
                                           sha1OfContent(body),
                                           env.make<RecordingTask>("success", true, env.journal),
                                           env.make<RecordingTask>("failure", true, env.journal));
    task->setExpectedSize(kSize);
    if (mayPutOff) task->putOffWith(env.make<RecordingTask>("putoff", false, env.journal));
    env.runner.addTask(task, nullptr);
    env.runner.runTasks(nullptr);

    ASSERT_EQ(env.journal.size(), 1u) << env.logText();
    EXPECT_EQ(server.requestCount("/f"), 1);
    std::vector<std::string> statuses;
    for (const auto& call : env.window.callsNamed("setStatusText")) statuses.push_back(call.arg);
    // Only the two ends of the text are compared, since the time between them depends on how the
    // transfer ran.
    EXPECT_NE(std::find_if(statuses.begin(), statuses.end(),
                           [](const std::string& s) {
                             return s.rfind("Downloading game (", 0) == 0 &&
                                    s.find(" left)") != std::string::npos;
                           }),
              statuses.end())
        << ::testing::PrintToString(statuses);
    if (!mayPutOff) {
      EXPECT_EQ(env.journal[0].name, "success");
      EXPECT_TRUE(readFile(destination) == body);
      continue;
    }
    EXPECT_EQ(env.journal[0].name, "putoff");
    EXPECT_EQ(env.journal[0].origin, task);
    EXPECT_EQ(task->message.rfind("the download would take ", 0), 0u) << task->message;
    EXPECT_NE(env.logText().find("Download put off: the download would take "), std::string::npos)
        << env.logText();
    EXPECT_FALSE(std::filesystem::exists(destination));
    ASSERT_TRUE(std::filesystem::exists(destination + ".partial"));
    // Where the stop falls depends on timing, so the size is read from disk. The strict bounds
    // make sure the second start has something to continue and something left to fetch.
    const uint64_t kept = std::filesystem::file_size(destination + ".partial");
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, kSize);

    // The next start: the server is fast again, the rest is fetched.
    server.serve("/f", paced(body, 0));
    // Without this the counts below would include the first start's request and bytes.
    server.clearRequests();
    env.journal.clear();
    // A fresh runner and task act as the next start; what they continue from is on disk beside the
    // destination.
    TaskRunner next(env.platform, env.window, env.settings);
    auto again = env.make<DownloadFileTask>(server.url("/f"), destination, "Downloading game", 3,
                                            sha1OfContent(body),
                                            env.make<RecordingTask>("success", true, env.journal),
                                            env.make<RecordingTask>("failure", true, env.journal));
    again->setExpectedSize(kSize);
    next.addTask(again, nullptr);
    next.runTasks(nullptr);
    ASSERT_EQ(env.journal.size(), 1u) << env.logText();
    EXPECT_EQ(env.journal[0].name, "success");
    EXPECT_TRUE(readFile(destination) == body);
    ASSERT_EQ(server.requestCount("/f"), 1);
    // With 204800 bytes kept, for example, the header is "bytes=204800-" and 409600 bytes are
    // served.
    EXPECT_EQ(server.lastRequest("/f").header("Range"), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(server.bytesServed("/f"), kSize - kept);
  }
}

}  // namespace
}  // namespace fwtest
