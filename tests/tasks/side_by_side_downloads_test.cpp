// Several downloads at once: their transfers overlap, their successors run
// in the order given, the window shows their bytes together, and closing it
// aborts all of them.
#include "tasks/SideBySideDownloadsTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecordingTask.h"
#include "TaskEnvironment.h"
#include "support/CloseOnProgress.h"
#include "support/LoopbackServer.h"
#include "support/TestContent.h"
#include "tasks/DownloadFileTask.h"
#include "tasks/DownloadProgress.h"

namespace fwtest {
namespace {

// A flag the server's handlers share with the test: set once a request
// came, waited for by another handler.
struct Latch {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  void release() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    changed.notify_all();
  }
  bool wait(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, limit, [this] { return open; });
  }
};

// Two downloads, "package" and "jar", with recording successors, run side
// by side as the first entry of the runner, "after" behind it.
struct Pair {
  Pair(TaskEnvironment& env, const std::string& packageUrl, const std::string& packageHash,
       const std::string& jarUrl, const std::string& jarHash)
      : package(make(env, packageUrl, "package", packageHash)),
        jar(make(env, jarUrl, "jar", jarHash)),
        both(env.make<SideBySideDownloadsTask>(
            std::vector<std::shared_ptr<DownloadFileTask>>{package, jar})) {
    env.runner.addTask(both, nullptr);
    env.runner.addTask(env.make<RecordingTask>("after", true, env.journal), nullptr);
  }

  static std::shared_ptr<DownloadFileTask> make(TaskEnvironment& env, const std::string& url,
                                                const std::string& name, const std::string& hash) {
    auto task =
        env.make<DownloadFileTask>(url, env.dir / (name + ".bin"), "Downloading " + name, 2, hash,
                                   env.make<RecordingTask>(name + " installed", true, env.journal),
                                   env.make<RecordingTask>(name + " failed", true, env.journal));
    task->message = name;
    return task;
  }

  std::shared_ptr<DownloadFileTask> package;
  std::shared_ptr<DownloadFileTask> jar;
  std::shared_ptr<SideBySideDownloadsTask> both;
};

TEST(SideBySideDownloads, TransfersOverlapAndSuccessorsRunInOrder) {
  struct Row {
    const char* name;
    bool packageFails;  // the package's answer is not what the manifest says
    bool jarFails;      // nor the jar's
    const char* journal;
    int jarRequests;
  };
  const Row rows[] = {
      {"both arrive", false, false, "package installed<package jar installed<jar after<-", 1},
      {"the jar does not match", false, true, "package installed<package jar failed<jar after<-",
       2},
      // The jar is fetched again behind the package's failure, as one by one.
      {"the package does not match", true, false,
       "package failed<package jar installed<jar after<-", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TaskEnvironment env;
    auto jarAsked = std::make_shared<Latch>();
    const std::string packageBody = patternedBody(900000, 1);
    const std::string jarBody = patternedBody(400000, 2);
    LoopbackServer server;
    // The package does not answer before the jar was asked for: one after
    // the other, the package would wait out the limit and then be missed.
    server.serve("/package", [packageBody, jarAsked](const SeenRequest&, int) {
      Reply reply = Reply::text(packageBody);
      if (!jarAsked->wait(std::chrono::seconds(20))) reply = Reply::withStatus(503);
      reply.bytesPerSecond = 1500000;
      return reply;
    });
    server.serve("/jar", [jarBody, jarAsked](const SeenRequest&, int) {
      jarAsked->release();
      Reply reply = Reply::text(jarBody);
      reply.bytesPerSecond = 1500000;
      return reply;
    });
    Pair pair(env, server.url("/package"), sha1OfContent(row.packageFails ? "x" : packageBody),
              server.url("/jar"), sha1OfContent(row.jarFails ? jarBody + "x" : jarBody));
    env.runner.runTasks(nullptr);

    EXPECT_EQ(server.requestCount("/package"), row.packageFails ? 2 : 1);
    EXPECT_EQ(server.requestCount("/jar"), row.jarRequests);
    EXPECT_EQ(describe(env.journal), row.journal);
    EXPECT_EQ(std::filesystem::exists(env.dir / "package.bin"), !row.packageFails);
    EXPECT_EQ(std::filesystem::exists(env.dir / "jar.bin"), !row.jarFails);
    if (row.jarFails) {
      EXPECT_NE(env.logText().find("Download failed: SHA-1 mismatch (" + server.url("/jar") + ")"),
                std::string::npos);
    }
    // The detail line counts both files against their sum.
    std::string total = " / " + DownloadProgress::detailText(0, packageBody.size() + jarBody.size())
                                    .substr(std::string(" 0.00 /").size());
    bool combined = false;
    for (const auto& call : env.window.callsNamed("setDetailText")) {
      if (call.arg.size() > total.size() &&
          call.arg.compare(call.arg.size() - total.size(), total.size(), total) == 0)
        combined = true;
    }
    EXPECT_TRUE(combined) << total;
    // Side by side only the first download speaks on the status line; a
    // download queued again alone speaks for itself.
    std::vector<std::string> status;
    for (const auto& call : env.window.callsNamed("setStatusText")) status.push_back(call.arg);
    ASSERT_FALSE(status.empty());
    if (row.packageFails) {
      EXPECT_EQ(status.back(), "Downloading jar");
      status.pop_back();
    }
    for (const std::string& text : status) EXPECT_EQ(text, "Downloading package");
  }
}

TEST(SideBySideDownloads, ClosingTheWindowAbortsEveryTransferAndRunsNoSuccessor) {
  TaskEnvironment env;
  LoopbackServer server;
  for (const char* path : {"/package", "/jar"}) {
    Reply slow = Reply::text(patternedBody(4 * 1024 * 1024, 3));
    slow.bytesPerSecond = 256 * 1024;  // some 16 s for each
    server.serve(path, slow);
  }
  Pair pair(env, server.url("/package"), "0000000000000000000000000000000000000000",
            server.url("/jar"), "0000000000000000000000000000000000000000");

  CloseOnProgress user(env.window);
  env.runner.runTasks(nullptr);
  user.finish();

  EXPECT_TRUE(user.progressed());
  EXPECT_EQ(pair.package->message, "Aborted");
  EXPECT_EQ(pair.jar->message, "Aborted");
  EXPECT_EQ(server.requestCount("/package"), 1);
  EXPECT_EQ(server.requestCount("/jar"), 1);
  EXPECT_FALSE(std::filesystem::exists(env.dir / "package.bin"));
  EXPECT_FALSE(std::filesystem::exists(env.dir / "jar.bin"));
  EXPECT_TRUE(env.journal.empty());  // no successor, nor "after", ran
  EXPECT_LT(server.bytesServed("/package") + server.bytesServed("/jar"), 8u * 1024 * 1024);
}

}  // namespace
}  // namespace fwtest
