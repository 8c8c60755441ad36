#include "install/TreeSync.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "FaultInjectingFileSystem.h"
#include "InstallFixtures.h"
#include "files/SyncedFiles.h"
#include "files/ZipStreamUnpacker.h"

namespace fwtest {
namespace {

// A staged tree of files files spread over a few folders, with a link to a
// file outside it that must not be synced through.
struct Tree {
  TempDir dir;
  std::string root = dir / "staged";
  int files;
  int folders;
  explicit Tree(int n) : files(n), folders(1) {
    std::map<std::string, std::string> content;
    for (int i = 0; i < n; ++i)
      content["d" + std::to_string(i % 5) + "/f" + std::to_string(i)] = "x";
    writeTree(root, content);
    folders += std::min(n, 5);
    writeFile(dir / "outside", "not staged");
    fs::create_symlink(dir / "outside", root + "/link");
  }
};

TEST(TreeSync, SyncsEveryFileAndFolderOnceAndNothingThroughALink) {
  for (int n : {1, 12, 200}) {
    SCOPED_TRACE(std::to_string(n) + " files");
    Tree tree(n);
    FaultInjectingFileSystem faults;
    faults.onlyUnder(tree.root);
    {
      osx::ScopedFileSystem installed(faults);
      EXPECT_EQ(treesync::syncTree(tree.root), 0);
    }
    EXPECT_EQ(faults.calls(osx::FsOp::Sync), tree.files);
    EXPECT_EQ(faults.calls(osx::FsOp::SyncDirectory), tree.folders);
    EXPECT_EQ(faults.calls(osx::FsOp::Open), tree.files) << "a link was opened";
  }
  // A staged item that is one file.
  Tree single(1);
  FaultInjectingFileSystem faults;
  faults.onlyUnder(single.dir.path());
  osx::ScopedFileSystem installed(faults);
  EXPECT_EQ(treesync::syncTree(single.root + "/d0/f0"), 0);
  EXPECT_EQ(faults.calls(osx::FsOp::Sync), 1);
  EXPECT_EQ(treesync::syncTree(single.root + "/missing"), ENOENT);
}

TEST(TreeSync, AFailureAnywhereIsAnswered) {
  struct Row {
    osx::FsOp op;
    int nth;
    int error;
  };
  const Row rows[] = {{osx::FsOp::Sync, 1, EIO},     {osx::FsOp::Sync, 150, ENOSPC},
                      {osx::FsOp::Sync, 200, EIO},   {osx::FsOp::SyncDirectory, 3, EIO},
                      {osx::FsOp::Open, 77, EACCES}, {osx::FsOp::Close, 5, EIO},
                      {osx::FsOp::List, 2, EIO}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(osx::fsOpName(row.op)) + " #" + std::to_string(row.nth) + " " +
                 std::strerror(row.error));
    Tree tree(200);
    FaultInjectingFileSystem faults;
    faults.onlyUnder(tree.root);
    faults.failNth(row.op, row.nth, row.error);
    osx::ScopedFileSystem installed(faults);
    EXPECT_EQ(treesync::syncTree(tree.root), row.error);
  }
}

// The streamed unpack syncs each file as it finishes it, while the download
// goes on: the tree's sync before the swap leaves those files out, but not
// one changed since (its mode set at the end of the unpack, written again),
// nor a file written later, nor any folder.
TEST(TreeSync, FilesSyncedSinceTheyLastChangedAreLeftOutButNotTheOthersNorTheFolders) {
  syncedfiles::forget();
  TempDir dir;
  TempDir stage;
  writeTree(stage.path(), {{"bin/run", "#!/bin/sh\n"},
                           {"lib/a", "alpha"},
                           {"lib/b", std::string(3 << 20, 'b')},
                           {"lib/c", "gamma"},
                           {"top", "top"}});
  fs::permissions(stage / "bin/run", fs::perms(0755));
  shell("zip -qr '" + dir / "p.zip" + "' .", stage.path());
  const std::string root = dir / "staged";
  FaultInjectingFileSystem faults;
  faults.onlyUnder(root);
  osx::ScopedFileSystem installed(faults);
  {
    ZipStreamUnpacker unpacker(root, UnpackLimits{});
    const std::string bytes = readFile(dir / "p.zip");
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
      ASSERT_TRUE(
          unpacker.feed(bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at)).ok());
    }
    UnpackResult finished = unpacker.finish();
    ASSERT_TRUE(finished.ok()) << finished.cause << ": " << finished.path;
  }
  EXPECT_EQ(faults.calls(osx::FsOp::Sync), 5) << "each file synced by the unpack";
  EXPECT_GT(faults.calls(osx::FsOp::StartWriteBack), 5) << "none for the large file while written";
  writeFile(root + "/lib/c", "gamma, written again");
  writeFile(root + "/new", "written after the unpack");
  const int before = faults.calls(osx::FsOp::Sync);
  EXPECT_EQ(treesync::syncTree(root), 0);
  EXPECT_EQ(faults.calls(osx::FsOp::Sync) - before, 3) << "bin/run, lib/c and new";
  EXPECT_EQ(faults.calls(osx::FsOp::SyncDirectory), 3) << "the root, bin and lib";
  // Each record served that sync: the next one syncs every file again.
  EXPECT_EQ(treesync::syncTree(root), 0);
  EXPECT_EQ(faults.calls(osx::FsOp::Sync) - before, 3 + 6);
  syncedfiles::forget();
}

}  // namespace
}  // namespace fwtest
