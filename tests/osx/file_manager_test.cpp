/*
 * Runs file operations on real temporary folders, in part with a fault-injecting file system
 * installed as the current one to make chosen system calls fail. A table takes each file manager
 * operation through a run without and a run with its fault, comparing the answer and what is left
 * on disk. The other tests deal with symbolic links, which removal must treat as links and opening
 * for writing must refuse, and with an open that fails once.
 */
#include "osx/FileManager.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "FaultInjectingFileSystem.h"
#include "TempDir.h"
#include "files/File.h"

namespace {

namespace stdfs = std::filesystem;
using osx::FileManager;
using osx::FsOp;

// call answers whether the operation succeeded. untouched looks at the folder after a failed call
// without going through the file manager; rows that only read give nullptr, which leaves the
// function empty and skips the check.
struct FailingCall {
  const char* name;
  FsOp op;
  std::function<bool(const fwtest::TempDir&)> call;
  std::function<bool(const fwtest::TempDir&)> untouched;  // for the changing ones
};

// Each file manager operation goes through the current file system: when
// its system call fails, it answers false and changes nothing.
TEST(FileManager, EveryOperationFailsWhenItsSystemCallFails) {
  FileManager& fm = FileManager::defaultManager();
  const FailingCall rows[] = {
      {"move", FsOp::Rename, [&](auto& d) { return fm.moveItemAtPath(d / "file", d / "moved"); },
       [](auto& d) { return stdfs::exists(d / "file") && !stdfs::exists(d / "moved"); }},
      {"replace", FsOp::Rename,
       [&](auto& d) { return fm.replaceItemAtPath(d / "dir/inner", d / "file"); },
       [](auto& d) { return fwtest::readFile(d / "dir/inner") == "inner"; }},
      {"remove file", FsOp::Unlink, [&](auto& d) { return fm.removeItemAtPath(d / "file"); },
       [](auto& d) { return stdfs::exists(d / "file"); }},
      {"remove tree", FsOp::RemoveDirectory,
       [&](auto& d) { return fm.removeItemAtPath(d / "dir"); },
       [](auto& d) { return stdfs::is_directory(d / "dir"); }},
      {"make directory", FsOp::MakeDirectory,
       [&](auto& d) { return fm.createDirectoryAtPath(d / "x/y/z", true); },
       [](auto& d) { return !stdfs::exists(d / "x"); }},
      {"permissions", FsOp::SetPermissions,
       [&](auto& d) { return fm.setPosixPermissions(d / "file", 0700); },
       [](auto& d) {
         // This is a bit that 0700 would set, so finding it still clear means the mode was not
         // applied.
         return (stdfs::status(d / "file").permissions() & stdfs::perms::owner_exec) ==
                stdfs::perms::none;
       }},
      {"list", FsOp::List,
       [&](auto& d) {
         // The row is false only when the list is empty and ok was cleared. Starting from true
         // makes a failure that is not reported count as success; without the fault the entry
         // "inner" makes the row true.
         bool ok = true;
         return !fm.contentsOfDirectoryAtPath(d / "dir", ok).empty() || ok;
       },
       nullptr},
      {"exists", FsOp::Stat, [&](auto& d) { return fm.fileExistsAtPath(d / "file"); }, nullptr},
      {"writable", FsOp::Access, [&](auto& d) { return fm.isWritableFileAtPath(d / "file"); },
       nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The run without the fault shows that the call works on this layout, so the false answer in
    // the second run is not due to a bad path.
    for (bool failing : {false, true}) {
      // A new folder for each run, because a successful run moves, replaces or removes the files
      // the next one needs.
      fwtest::TempDir d;
      fwtest::writeFile(d / "file", "file");
      fwtest::writeFile(d / "dir/inner", "inner");
      FaultInjectingFileSystem fs;
      if (failing) fs.failAll(row.op, EIO);
      // Declared after fs and therefore destroyed before it, so the installed file system never
      // outlives its object.
      osx::ScopedFileSystem installed(fs);
      EXPECT_EQ(row.call(d), !failing) << (failing ? "with the fault" : "without");
      if (failing && row.untouched) {
        EXPECT_TRUE(row.untouched(d));
      }
      // An operation that failed for another reason, without reaching the chosen system call,
      // would leave this count at 0.
      EXPECT_EQ(fs.failures() > 0, failing);
    }
  }
}

TEST(FileManager, RemovingATreeRemovesLinksAndNeverWhatTheyPointAt) {
  fwtest::TempDir d;
  fwtest::writeFile(d / "outside/precious", "keep");
  fwtest::writeFile(d / "tree/sub/file", "x");
  // Both links lead out of the tree, one to a folder and one to a file; following the first while
  // removing would delete "precious".
  stdfs::create_directory_symlink(d / "outside", d / "tree/sub/dirlink");
  stdfs::create_symlink(d / "outside/precious", d / "tree/filelink");
  EXPECT_TRUE(FileManager::defaultManager().removeItemAtPath(d / "tree"));
  // symlink_status does not follow links, so even a dangling link left at this name would be
  // noticed.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(d / "tree")));
  EXPECT_EQ(fwtest::readFile(d / "outside/precious"), "keep");
  // A link itself is removed, not its target.
  stdfs::create_directory_symlink(d / "outside", d / "toplink");
  EXPECT_TRUE(FileManager::defaultManager().removeItemAtPath(d / "toplink"));
  EXPECT_TRUE(stdfs::exists(d / "outside/precious"));
}

TEST(File, OpeningForWritingRefusesALinkAndHonoursInjectedFaults) {
  fwtest::TempDir d;
  fwtest::writeFile(d / "outside", "keep");
  stdfs::create_symlink(d / "outside", d / "planted");
  File planted(d / "planted");
  // Truncation is asked for so that following the link would empty "outside", which the content
  // check below would reveal.
  planted.openFile(std::ios::out | std::ios::binary | std::ios::trunc);
  EXPECT_FALSE(planted.isFileOpen());
  EXPECT_EQ(fwtest::readFile(d / "outside"), "keep");

  FaultInjectingFileSystem fs;
  // Only the first open is to fail. The second object opens the same path under the same file
  // system and must succeed.
  fs.failNth(FsOp::Open, 1, ENOSPC);
  osx::ScopedFileSystem installed(fs);
  File full(d / "new");
  full.openFile(std::ios::out | std::ios::binary);
  EXPECT_FALSE(full.isFileOpen());
  File second(d / "new");
  second.openFile(std::ios::out | std::ios::binary);
  EXPECT_TRUE(second.isFileOpen());
  second.write("ab", 2);
  second.close();
  EXPECT_EQ(fwtest::readFile(d / "new"), "ab");
}

}  // namespace
