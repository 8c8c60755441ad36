#include "install/TreeSync.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "FaultInjectingFileSystem.h"
#include "InstallFixtures.h"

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

}  // namespace
}  // namespace fwtest
