#include "download/DownloadWriteBuf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "download/BlockWriter.h"
#include "osx/FileSystem.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/TempDir.h"
#include "support/TestContent.h"

namespace fwtest {
namespace {

constexpr std::size_t kBlock = 256 * 1024;  // the buffer's block

// A body written through the buffer whose blocks go to the file on the
// writer's thread: a write failing there ends the body as a failing write
// in line did: the file holds exactly the blocks before the failed one,
// nothing handed over after it reaches the file, the stream is refused the
// bytes from the next write on, the errno is kept, and a full disk is
// told once.
TEST(DownloadWriteBuf, AWriteFailingOnTheWriterEndsTheBodyAsInLine) {
  struct Row {
    const char* name;
    int failingWrite;  // 0: none
    int error;
    bool full;
  };
  const Row rows[] = {
      {"no failure", 0, 0, false},
      {"the first block, disk full", 1, ENOSPC, true},
      {"the third block, quota", 3, EDQUOT, true},
      {"the fifth block, input/output error", 5, EIO, false},
      {"the last, partial block at close", 9, ENOSPC, true},
  };
  const std::string body = patternedBody(8 * kBlock + 1000, 3);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string path = dir.path() + "/body.partial";
    FaultInjectingFileSystem fs;
    fs.onlyUnder(dir.path());
    osx::ScopedFileSystem scoped(fs);
    if (row.failingWrite > 0) fs.failNth(osx::FsOp::Write, row.failingWrite, row.error);
    int fullCalls = 0;
    download::DownloadWriteBuf buf(path, 0, [&fullCalls] { ++fullCalls; });
    std::ostream out(&buf);
    // In pieces of 64 KiB, as a transfer hands them; where the failure
    // shows depends on the writer's pace, within the bound checked below.
    std::size_t accepted = 0;
    bool refused = false;
    for (std::size_t at = 0; at < body.size() && !refused; at += 64 * 1024) {
      const std::size_t n = std::min<std::size_t>(64 * 1024, body.size() - at);
      const std::streamsize took = buf.sputn(body.data() + at, static_cast<std::streamsize>(n));
      accepted += static_cast<std::size_t>(took);
      refused = took != static_cast<std::streamsize>(n);
    }
    const int closed = buf.close();
    EXPECT_EQ(closed, row.error);
    EXPECT_EQ(buf.error(), row.error);
    EXPECT_EQ(buf.full(), row.full);
    EXPECT_EQ(fullCalls, row.full ? 1 : 0);
    const std::string kept = readFile(path);
    if (row.failingWrite == 0) {
      EXPECT_EQ(kept, body);
      EXPECT_EQ(accepted, body.size());
      continue;
    }
    const std::size_t before = std::min(body.size(), kBlock * (row.failingWrite - 1));
    EXPECT_EQ(kept.size(), before);
    EXPECT_EQ(kept, body.substr(0, before));
    // Bytes are refused at most the writer's waiting blocks after the
    // failed one (the block writer's bound), never all of a long body: a
    // body that ends within the bound may be taken whole before the writer
    // reaches the failing block (a slow writer), and close() reports it.
    if (row.failingWrite < 9) {
      EXPECT_LE(accepted, kBlock * (row.failingWrite + 4));
      if (body.size() > kBlock * (row.failingWrite + 4)) EXPECT_TRUE(refused);
    }
    // Once refused, always refused.
    EXPECT_EQ(buf.sputn("x", 1), 0);
  }
}

// A failure kept by the writer is seen by the next bytes written, without
// a wait: after pubsync has shown it, sputn takes nothing.
TEST(DownloadWriteBuf, AFailureOnTheWriterRefusesTheNextBytes) {
  TempDir dir;
  FaultInjectingFileSystem fs;
  fs.onlyUnder(dir.path());
  osx::ScopedFileSystem scoped(fs);
  fs.failNth(osx::FsOp::Write, 2, EIO);
  download::DownloadWriteBuf buf(dir.path() + "/body", 0, {});
  const std::string block(kBlock, 'a');
  EXPECT_EQ(buf.sputn(block.data(), kBlock), static_cast<std::streamsize>(kBlock));
  EXPECT_EQ(buf.pubsync(), 0);
  EXPECT_EQ(buf.sputn(block.data(), kBlock), static_cast<std::streamsize>(kBlock));
  EXPECT_EQ(buf.pubsync(), -1);
  EXPECT_EQ(buf.sputn(block.data(), 10), 0);
  EXPECT_EQ(buf.close(), EIO);
  EXPECT_EQ(readFile(dir.path() + "/body"), block);
}

// A cut back to an earlier position comes after every block handed over
// before it, and the writing goes on from there: the file is the bytes
// before the cut and those written after it, for cuts into a block still
// waiting, at a block's edge and into the buffer.
TEST(DownloadWriteBuf, ACutWaitsForTheBlocksBeforeIt) {
  struct Row {
    const char* name;
    std::size_t written;  // before the cut
    std::size_t cutAt;
  };
  const Row rows[] = {
      {"into the first of several blocks", 5 * kBlock + 17, 100},
      {"at a block's edge", 4 * kBlock, 2 * kBlock},
      {"into the buffer", 3 * kBlock + 5000, 3 * kBlock + 10},
      {"back to the start", 2 * kBlock + 1, 0},
  };
  const std::string first = patternedBody(6 * kBlock, 5);
  const std::string after = patternedBody(2 * kBlock + 333, 6);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string path = dir.path() + "/body";
    {
      download::DownloadWriteBuf buf(path, 0, {});
      ASSERT_EQ(buf.sputn(first.data(), static_cast<std::streamsize>(row.written)),
                static_cast<std::streamsize>(row.written));
      ASSERT_EQ(buf.pubseekpos(static_cast<std::streamoff>(row.cutAt)),
                std::streampos(static_cast<std::streamoff>(row.cutAt)));
      ASSERT_EQ(buf.sputn(after.data(), static_cast<std::streamsize>(after.size())),
                static_cast<std::streamsize>(after.size()));
      EXPECT_EQ(buf.close(), 0);
    }
    EXPECT_EQ(readFile(path), first.substr(0, row.cutAt) + after);
  }
}

// The block writer itself: blocks reach the file in the order handed over,
// put() leaves an empty block of the same capacity, and after a failed
// write nothing later is written and put() refuses.
TEST(BlockWriter, WritesInOrderAndStopsAtTheFirstFailure) {
  struct Row {
    const char* name;
    int failingWrite;  // 0: none
  };
  const Row rows[] = {{"no failure", 0}, {"the first", 1}, {"the fourth", 4}};
  const int kBlocks = 12;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    FaultInjectingFileSystem fs;
    fs.onlyUnder(dir.path());
    osx::ScopedFileSystem scoped(fs);
    const std::string path = dir.path() + "/out";
    osx::FsHandle handle =
        osx::FileSystem::current().open(path, osx::kFsWrite | osx::kFsCreate, 0644);
    ASSERT_TRUE(handle.ok());
    if (row.failingWrite > 0) fs.failNth(osx::FsOp::Write, row.failingWrite, ENOSPC);
    std::string expected;
    int refusedAt = 0;
    {
      download::BlockWriter writer(handle.fd, 2);
      std::vector<char> block;
      block.reserve(1000);
      for (int i = 0; i < kBlocks; ++i) {
        const std::string bytes = patternedBody(1000, static_cast<unsigned>(i + 10));
        block.assign(bytes.begin(), bytes.end());
        if (!writer.put(block)) {
          if (refusedAt == 0) refusedAt = i + 1;
          EXPECT_EQ(block.size(), bytes.size()) << "a refused block is left as it was";
          continue;
        }
        EXPECT_TRUE(block.empty());
        EXPECT_GE(block.capacity(), 1000u);
        if (row.failingWrite == 0 || i + 1 < row.failingWrite) expected += bytes;
      }
      EXPECT_EQ(writer.drain(), row.failingWrite > 0 ? ENOSPC : 0);
      EXPECT_EQ(writer.failure(), row.failingWrite > 0 ? ENOSPC : 0);
    }
    ASSERT_TRUE(osx::FileSystem::current().close(handle.fd).ok());
    EXPECT_EQ(readFile(path), expected);
    if (row.failingWrite > 0) {
      // Refused at most the waiting bound (2) and the one being written
      // after the failed one.
      ASSERT_GT(refusedAt, 0);
      EXPECT_LE(refusedAt, row.failingWrite + 3);
    }
  }
}

}  // namespace
}  // namespace fwtest
