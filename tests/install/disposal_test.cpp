// Disposal: the name of a file goes at once, its space is given back by a
// worker, and nothing but a plain file is ever removed.
#include "install/Disposal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "osx/FileSystem.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, std::size_t size, char fill) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(size, fill);
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The descriptors of this process that still hold a removed file that was
// at path ("<path> (deleted)" in /proc).
int descriptorsHolding(const fs::path& path) {
  int held = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code readError;
    fs::path target = fs::read_symlink(entry.path(), readError);
    if (!readError && target.string() == path.string() + " (deleted)") ++held;
  }
  return held;
}

class DisposalTest : public ::testing::Test {
 protected:
  fwtest::TempDir tmp;
  fs::path dir() const { return fs::canonical(tmp.path()); }
};

TEST_F(DisposalTest, TheNameGoesAtOnceAndTheSpaceOnceTheWorkersAreDone) {
  const fs::path download = dir() / "tmpLauncher.tmp";
  writeFile(download, 8 << 20, 'a');
  Disposal disposal;
  ASSERT_TRUE(disposal.dispose(download.string()));
  EXPECT_FALSE(fs::exists(download));
  // The place can be used again straight away; the worker's close does not
  // touch what is there now.
  writeFile(download, 16, 'b');
  disposal.wait();
  EXPECT_EQ(contents(download), std::string(16, 'b'));
  EXPECT_EQ(descriptorsHolding(download), 0);
}

TEST_F(DisposalTest, TheDestructorWaitsForEveryWorker) {
  {
    Disposal disposal;
    for (const char* name : {"one", "two", "three"}) {
      writeFile(dir() / name, 1 << 20, 'x');
      ASSERT_TRUE(disposal.dispose((dir() / name).string())) << name;
    }
  }
  for (const char* name : {"one", "two", "three"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(fs::exists(dir() / name));
    EXPECT_EQ(descriptorsHolding(dir() / name), 0);
  }
}

// The worker closes through the file system the caller used, even when that
// is no longer the current one by the time the worker runs.
TEST_F(DisposalTest, TheWorkerClosesThroughTheFileSystemOfTheCall) {
  const fs::path download = dir() / "tmpLauncher.tmp";
  writeFile(download, 1 << 20, 'a');
  FaultInjectingFileSystem faults;
  faults.onlyUnder(dir().string());
  Disposal disposal;
  {
    osx::ScopedFileSystem scoped(faults);
    ASSERT_TRUE(disposal.dispose(download.string()));
  }
  disposal.wait();
  EXPECT_EQ(faults.calls(osx::FsOp::Unlink), 1);
  EXPECT_EQ(faults.calls(osx::FsOp::Close), 1);
  EXPECT_EQ(descriptorsHolding(download), 0);
}

TEST_F(DisposalTest, OnlyPlainFilesAreDisposedOf) {
  fs::create_directory(dir() / "folder");
  writeFile(dir() / "folder" / "inside", 4, 'f');
  writeFile(dir() / "target", 4, 't');
  fs::create_symlink(dir() / "target", dir() / "link");
  Disposal disposal;
  for (const char* name : {"folder", "link", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(disposal.dispose((dir() / name).string()));
  }
  disposal.wait();
  EXPECT_EQ(contents(dir() / "folder" / "inside"), "ffff");
  EXPECT_TRUE(fs::is_symlink(dir() / "link"));
  EXPECT_EQ(contents(dir() / "target"), "tttt");
}

TEST_F(DisposalTest, AFailedOpenOrUnlinkRemovesNothingAndHoldsNothing) {
  const fs::path file = dir() / "download";
  struct Row {
    osx::FsOp failing;
    int closes;  // a descriptor opened before the refused unlink is closed again
  };
  for (const Row& row : {Row{osx::FsOp::Open, 0}, Row{osx::FsOp::Unlink, 1}}) {
    const osx::FsOp op = row.failing;
    SCOPED_TRACE(osx::fsOpName(op));
    writeFile(file, 64, 'd');
    FaultInjectingFileSystem faults;
    faults.onlyUnder(dir().string());
    osx::ScopedFileSystem scoped(faults);
    faults.failAll(op, EACCES);
    Disposal disposal;
    EXPECT_FALSE(disposal.dispose(file.string()));
    disposal.wait();
    EXPECT_EQ(contents(file), std::string(64, 'd'));
    EXPECT_EQ(faults.calls(osx::FsOp::Close), row.closes);
    EXPECT_EQ(descriptorsHolding(file), 0);
  }
}

}  // namespace
