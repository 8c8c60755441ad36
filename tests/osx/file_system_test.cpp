/*
 * Checks the file calls against real temporary folders and the errno values the system gives, then
 * the two means by which tests replace them. The POSIX cases take the shared posix() object and
 * call it directly, so they do not depend on which file system is current. The remaining cases
 * cover how a scope swaps current() and puts it back, and how a fault injector counts calls before
 * it fails one.
 */
#include "osx/FileSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "FaultInjectingFileSystem.h"
#include "TempDir.h"

namespace {

using osx::FileSystem;
using osx::FsInfo;

TEST(FileSystemPosix, WritesSyncsAndRenamesAFileIntoPlace) {
  fwtest::TempDir dir;
  FileSystem& fs = FileSystem::posix();
  auto h = fs.open(dir / "new.tmp", osx::kFsWrite | osx::kFsCreate | osx::kFsExclusive, 0600);
  ASSERT_TRUE(h.ok()) << h.error;
  EXPECT_EQ(fs.write(h.fd, "hello", 5).size, 5u);
  EXPECT_TRUE(fs.startWriteBack(h.fd).ok());
  EXPECT_TRUE(fs.sync(h.fd).ok());
  // No open file has descriptor -1, so EBADF shows that the system's error reaches the caller.
  EXPECT_EQ(fs.startWriteBack(-1).error, EBADF);
  EXPECT_TRUE(fs.close(h.fd).ok());
  EXPECT_TRUE(fs.rename(dir / "new.tmp", dir / "final").ok());
  EXPECT_TRUE(fs.syncDirectory(dir.path()).ok());
  EXPECT_EQ(fwtest::readFile(dir / "final"), "hello");
  FsInfo info = fs.linkStatus(dir / "final");
  EXPECT_EQ(info.type, FsInfo::Regular);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.mode, 0600u);
  EXPECT_EQ(fs.linkStatus(dir / "new.tmp").error, ENOENT);
}

TEST(FileSystemPosix, ExclusiveAndNoFollowOpensAnswerTheSystemsErrors) {
  fwtest::TempDir dir;
  fwtest::writeFile(dir / "outside", "keep");
  FileSystem& fs = FileSystem::posix();
  ASSERT_TRUE(fs.makeLink(dir / "outside", dir / "link").ok());
  EXPECT_EQ(fs.linkStatus(dir / "link").type, FsInfo::Link);
  EXPECT_EQ(fs.stat(dir / "link").type, FsInfo::Regular);
  EXPECT_EQ(fs.readLink(dir / "link").target, dir / "outside");

  auto exclusive =
      fs.open(dir / "outside", osx::kFsWrite | osx::kFsCreate | osx::kFsExclusive, 0644);
  EXPECT_EQ(exclusive.error, EEXIST);
  // The truncate flag gives the check its force: had the link been followed, "outside" would be
  // emptied and the read below would not find "keep".
  auto noFollow = fs.open(dir / "link", osx::kFsWrite | osx::kFsTruncate | osx::kFsNoFollow, 0644);
  EXPECT_EQ(noFollow.error, ELOOP);
  EXPECT_EQ(fwtest::readFile(dir / "outside"), "keep");
}

TEST(FileSystemPosix, ASecondExclusiveLockIsRefusedUntilTheFirstIsClosed) {
  fwtest::TempDir dir;
  FileSystem& fs = FileSystem::posix();
  // The file is opened twice because the lock belongs to an open, not to the process; that lets
  // one process compete with itself.
  auto first = fs.open(dir / "lock", osx::kFsWrite | osx::kFsCreate, 0644);
  auto second = fs.open(dir / "lock", osx::kFsWrite | osx::kFsCreate, 0644);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_TRUE(fs.lock(first.fd, true, false).ok());
  EXPECT_EQ(fs.lock(second.fd, true, false).error, EWOULDBLOCK);
  fs.close(first.fd);
  EXPECT_TRUE(fs.lock(second.fd, true, false).ok());
  fs.close(second.fd);
}

TEST(ScopedFileSystem, InstallsForItsScopeAndRestoresThePrevious) {
  FaultInjectingFileSystem outer;
  FaultInjectingFileSystem inner;
  EXPECT_EQ(&FileSystem::current(), &FileSystem::posix());
  {
    osx::ScopedFileSystem a(outer);
    EXPECT_EQ(&FileSystem::current(), &outer);
    {
      osx::ScopedFileSystem b(inner);
      EXPECT_EQ(&FileSystem::current(), &inner);
    }
    // Scopes nest: leaving the inner one brings back outer, not the POSIX file system.
    EXPECT_EQ(&FileSystem::current(), &outer);
  }
  EXPECT_EQ(&FileSystem::current(), &FileSystem::posix());
}

TEST(FaultInjectingFileSystem, FailsOnlyTheNthCallOfTheChosenKindUnderItsFolder) {
  fwtest::TempDir dir;
  fwtest::TempDir elsewhere;
  FaultInjectingFileSystem fs;
  fs.onlyUnder(dir.path());
  // Only calls under dir count: "a" is call 1 and passes, "b" is call 2 and gets ENOSPC, "c" is
  // call 3 and passes again. The failed call is counted too, hence 3 calls and 1 failure.
  fs.failNth(osx::FsOp::MakeDirectory, 2, ENOSPC);
  EXPECT_TRUE(fs.makeDirectory(elsewhere / "a", 0755).ok());  // not watched
  EXPECT_TRUE(fs.makeDirectory(dir / "a", 0755).ok());
  EXPECT_EQ(fs.makeDirectory(dir / "b", 0755).error, ENOSPC);
  EXPECT_TRUE(fs.makeDirectory(dir / "c", 0755).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "b"));
  EXPECT_EQ(fs.calls(osx::FsOp::MakeDirectory), 3);
  EXPECT_EQ(fs.failures(), 1);
}

}  // namespace
