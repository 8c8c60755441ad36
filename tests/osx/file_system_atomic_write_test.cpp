/*
 * Replaces a file's whole content by way of a temporary file beside it, and checks the steps on
 * that path: open, write, sync, close, rename, then sync of the folder. The fixture's file system
 * works on a real temporary folder while it counts calls and fails chosen ones, so a test sees
 * both the answer and the files left behind. The rename is the dividing point: before it the old
 * content stands, after it the new.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "FaultInjectingFileSystem.h"
#include "TempDir.h"
#include "osx/FileSystem.h"

namespace {

namespace fs = std::filesystem;
using osx::FsOp;

class WriteAtomicallyTest : public ::testing::Test {
 protected:
  fwtest::TempDir dir;
  // Built from dir, so dir has to be declared first.
  std::string target = dir / "record";
  FaultInjectingFileSystem faults;
};

TEST_F(WriteAtomicallyTest, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  // Longer than the new text, so overwriting in place without truncating would leave a tail and
  // fail the comparison.
  fwtest::writeFile(target, "old content that is longer");
  osx::FsWriteResult written = faults.writeAtomically(target, "new");
  ASSERT_TRUE(written.ok()) << written.error;
  EXPECT_EQ(fwtest::readFile(target), "new");
  EXPECT_FALSE(fs::exists(target + ".new"));
  EXPECT_EQ(faults.calls(FsOp::Sync), 1);
  EXPECT_EQ(faults.calls(FsOp::SyncDirectory), 1);

  osx::FsAtomicWriteOptions quick;
  quick.temporarySuffix = ".42.tmp";
  quick.durable = false;
  // Empty content is a valid replacement. The counters run on from the first write, so their
  // staying at 1 means that this one synced neither the file nor the folder.
  ASSERT_TRUE(faults.writeAtomically(target, "", quick).ok());
  EXPECT_EQ(fwtest::readFile(target), "");
  EXPECT_FALSE(fs::exists(target + ".42.tmp"));
  EXPECT_EQ(faults.calls(FsOp::Sync), 1) << "no fsync without durable";
  EXPECT_EQ(faults.calls(FsOp::SyncDirectory), 1);
}

// A temporary name left as a link (by a crash, or planted) is replaced, never
// written through.
TEST_F(WriteAtomicallyTest, NeverWritesThroughALinkAtTheTemporaryName) {
  fwtest::writeFile(dir / "elsewhere", "keep");
  fs::create_symlink(dir / "elsewhere", target + ".new");
  ASSERT_TRUE(faults.writeAtomically(target, "new").ok());
  EXPECT_EQ(fwtest::readFile(target), "new");
  // Opening the temporary name through the link would have put the new text here.
  EXPECT_EQ(fwtest::readFile(dir / "elsewhere"), "keep");
  EXPECT_FALSE(fs::exists(fs::symlink_status(target + ".new")));
}

// Each step failing: the step and its errno are answered; up to the rename
// the old file stays whole and the temporary file is gone; a failed folder
// sync comes after the new content is in place.
TEST_F(WriteAtomicallyTest, AFailedStepIsAnsweredAndKeepsTheOldFileUpToTheRename) {
  const struct {
    const char* name;
    FsOp step;
    int error;
    const char* contentAfter;
  } cases[] = {
      {"open", FsOp::Open, EACCES, "old"},    {"write", FsOp::Write, ENOSPC, "old"},
      {"fsync", FsOp::Sync, EIO, "old"},      {"close", FsOp::Close, EIO, "old"},
      {"rename", FsOp::Rename, EXDEV, "old"}, {"folder sync", FsOp::SyncDirectory, EIO, "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fwtest::writeFile(target, "old");
    // Set only after the old content is in place and cleared right after the call, so a fault
    // cannot carry over into the next row.
    faults.failNth(c.step, 1, c.error);
    osx::FsWriteResult written = faults.writeAtomically(target, "new");
    faults.clearFaults();
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(written.error, c.error);
    EXPECT_EQ(written.failedStep, c.step);
    EXPECT_EQ(fwtest::readFile(target), c.contentAfter);
    EXPECT_FALSE(fs::exists(fs::symlink_status(target + ".new")));
  }
}

TEST_F(WriteAtomicallyTest, AMissingFolderIsAnsweredAsTheOpensError) {
  // The temporary file belongs in the same folder as the target, so its open is the first step to
  // meet the missing folder, and the folder is not created on the way.
  osx::FsWriteResult written = faults.writeAtomically(dir / "missing/record", "new");
  EXPECT_EQ(written.failedStep, FsOp::Open);
  EXPECT_EQ(written.error, ENOENT);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
