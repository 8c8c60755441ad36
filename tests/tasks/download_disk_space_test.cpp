// A download on a disk that has too little room: refused before any request
// when the free space is short, ended at the write that finds the disk
// full, and named the same way both times.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "RecordingTask.h"
#include "TaskEnvironment.h"
#include "files/DiskSpace.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/LoopbackServer.h"
#include "support/TestContent.h"
#include "tasks/DownloadFileTask.h"

namespace fwtest {
namespace {

constexpr std::uint64_t kBody = 900'000;  // several of the writer's blocks
constexpr std::uint64_t kMargin = diskspace::kMargin;

struct Download {
  Download(TaskEnvironment& env, LoopbackServer& server, const std::string& body, int tries)
      : destination(env.dir / "download.bin"),
        failure(env.make<RecordingTask>("failure", true, env.journal)),
        task(env.make<DownloadFileTask>(server.url("/f"), destination, "Downloading game", tries,
                                        sha1OfContent(body), nullptr, failure)) {
    task->setExpectedSize(body.size());
    env.runner.addTask(task, nullptr);
  }
  bool leftNothing() const {
    return !std::filesystem::exists(destination) &&
           !std::filesystem::exists(destination + ".partial") &&
           !std::filesystem::exists(destination + ".validator");
  }

  std::string destination;
  std::shared_ptr<RecordingTask> failure;
  std::shared_ptr<DownloadFileTask> task;
};

TEST(DownloadDiskSpace, TooLittleFreeSpaceIsNamedBeforeAnyRequest) {
  struct Case {
    const char* title;
    std::uint64_t free;
    std::optional<std::uint64_t> unpacked;  // below "unpack" in the folder
    const char* refusal;                    // "" : the download goes ahead
  };
  const Case cases[] = {
      {"the file and the margin fit exactly", kBody + kMargin, std::nullopt, ""},
      {"one byte short of the file and the margin", kBody + kMargin - 1, std::nullopt,
       "4.90 MB needed, 4.90 MB free"},
      {"room for the file but not for its unpack", 5'000'000, 2'000'000,
       "6.90 MB needed, 5.00 MB free"},
      {"room for the file and its unpack", 6'900'000, 2'000'000, ""},
      {"nothing free at all", 0, std::nullopt, "4.90 MB needed, 0.00 MB free"},
  };
  const std::string body = patternedBody(kBody, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TaskEnvironment env;
    LoopbackServer server;
    server.serve("/f", Reply::text(body));
    FaultInjectingFileSystem fs;
    fs.onlyUnder(env.dir.path());
    fs.fakeFreeSpace(c.free);
    osx::ScopedFileSystem scoped(fs);
    Download download(env, server, body, 3);
    if (c.unpacked) download.task->setUnpackedSpace(env.dir / "unpack", *c.unpacked);
    env.runner.runTasks(nullptr);
    if (std::string(c.refusal).empty()) {
      EXPECT_EQ(server.requestCount("/f"), 1);
      EXPECT_EQ(readFile(download.destination), body);
      continue;
    }
    const std::string sentence =
        std::string("Not enough disk space: ") + c.refusal + " in " + env.dir.path();
    EXPECT_EQ(server.requestCount("/f"), 0);
    EXPECT_EQ(download.task->message, sentence);
    EXPECT_EQ(describe(env.journal), "failure<" + sentence);
    EXPECT_NE(env.logText().find(sentence + "\n"), std::string::npos) << env.logText();
    EXPECT_EQ(env.logText().find("size mismatch"), std::string::npos) << env.logText();
    EXPECT_TRUE(download.leftNothing());
  }
}

// A partial kept from a cut transfer counts as received; refused for want
// of room, the download keeps it for when there is room.
TEST(DownloadDiskSpace, AKeptPartialNeedsRoomOnlyForTheRest) {
  const std::uint64_t rest = kBody - kBody / 2;
  struct Case {
    const char* title;
    std::uint64_t free;
    bool resumed;
  };
  const Case cases[] = {
      {"room for the rest and the margin", rest + kMargin, true},
      {"a byte short of the rest and the margin", rest + kMargin - 1, false},
  };
  const std::string body = patternedBody(kBody, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TaskEnvironment env;
    LoopbackServer server;
    Reply reply = Reply::text(body);
    reply.ranges = true;
    reply.etag = "\"v1\"";
    server.serve("/f", reply);
    Download download(env, server, body, 3);
    const std::string kept = body.substr(0, kBody / 2);
    writeFile(download.destination + ".partial", kept);
    writeFile(
        download.destination + ".validator",
        "url " + server.url("/f") + "\nvalidator \"v1\"\nlength " + std::to_string(kBody) + "\n");
    FaultInjectingFileSystem fs;
    fs.onlyUnder(env.dir.path());
    fs.fakeFreeSpace(c.free);
    osx::ScopedFileSystem scoped(fs);
    env.runner.runTasks(nullptr);
    if (c.resumed) {
      EXPECT_EQ(readFile(download.destination), body);
      EXPECT_EQ(server.bytesServed("/f"), rest);
      continue;
    }
    EXPECT_EQ(server.requestCount("/f"), 0);
    EXPECT_EQ(download.task->message,
              diskspace::notEnough(rest + kMargin, rest + kMargin - 1, env.dir.path()));
    EXPECT_EQ(readFile(download.destination + ".partial"), kept);
    EXPECT_FALSE(std::filesystem::exists(download.destination));
  }
}

// A write that fails: a full disk or quota ends the download at once, with
// no other attempt and no partial; any other write error is retried.
TEST(DownloadDiskSpace, AFullDiskDuringTheTransferEndsItAtOnce) {
  struct Case {
    const char* title;
    int write;  // the write of the partial that fails
    int error;
    int requests;  // the server sees
  };
  const Case cases[] = {
      {"disk full at the first block", 1, ENOSPC, 1},
      {"disk full part-way", 3, ENOSPC, 1},
      {"quota reached part-way", 2, EDQUOT, 1},
      {"an input/output error is retried", 2, EIO, 2},
  };
  const std::string body = patternedBody(kBody, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TaskEnvironment env;
    LoopbackServer server;
    Reply reply = Reply::text(body);
    reply.bytesPerSecond = 4'000'000;  // the failure comes while bytes still arrive
    reply.ranges = true;
    reply.etag = "\"v1\"";
    server.serve("/f", reply);
    FaultInjectingFileSystem fs;
    fs.onlyUnder(env.dir.path());
    osx::ScopedFileSystem scoped(fs);
    Download download(env, server, body, 3);
    // Only the partial's writes count: the validator beside it is a record
    // written whole, not part of the body.
    fs.onlyUnder(download.destination + ".partial");
    fs.failNth(osx::FsOp::Write, c.write, c.error);
    env.runner.runTasks(nullptr);
    EXPECT_EQ(server.requestCount("/f"), c.requests);
    if (c.requests > 1) {
      EXPECT_EQ(readFile(download.destination), body);
      continue;
    }
    EXPECT_TRUE(diskspace::isNotEnough(download.task->message)) << download.task->message;
    EXPECT_NE(download.task->message.find(" free in " + env.dir.path()), std::string::npos);
    EXPECT_EQ(describe(env.journal), "failure<" + download.task->message);
    EXPECT_NE(env.logText().find(download.task->message + "\n"), std::string::npos);
    EXPECT_EQ(env.logText().find("size mismatch"), std::string::npos) << env.logText();
    EXPECT_LT(server.bytesServed("/f"), kBody);
    EXPECT_TRUE(download.leftNothing());
  }
}

}  // namespace
}  // namespace fwtest
