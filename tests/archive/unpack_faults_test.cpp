// The unpackers under file-system faults injected at each kind of call: a
// failure is reported as such and never leaves a partial file where a good
// one stood, nor a staging folder or a partial output behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveFixtures.h"
#include "FaultInjectingFileSystem.h"
#include "files/LzmaUnpacker.h"
#include "files/ZipUnpacker.h"

namespace {

namespace fs = std::filesystem;
using fwtest::readFile;
using fwtest::writeFile;
using osx::FsOp;

class UnpackFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "src/d/a.txt", "alpha");
    writeFile(dir / "src/d/b.bin", fwtest::sampleData(300 * 1024));
    writeFile(dir / "src/d/run", "#!/bin/sh\n");
    // Gives the archive an entry with execute bits, so the unpack has a mode to restore.
    fs::permissions(dir / "src/d/run", fs::perms(0755));
    fwtest::shell("zip -q -r '" + dir / "a.zip" + "' d", dir / "src");
  }

  // The old content differs from file to file and from the packed content, so expectNoPartialFiles
  // can tell an untouched target from a replaced or a damaged one.
  void writeOld(const std::string& dest) {
    for (const char* f : names) writeFile(dest + "/d/" + f, std::string("old ") + f);
  }

  // Every target holds its old content, its new one, or nothing: never a
  // part; and no staging folder is left.
  void expectNoPartialFiles(const std::string& dest) {
    for (const char* f : names) {
      SCOPED_TRACE(f);
      const std::string path = dest + "/d/" + f;
      // A missing target is accepted, because a new file whose writing failed is removed again.
      if (!fs::exists(path)) continue;
      const std::string content = readFile(path);
      EXPECT_TRUE(content == std::string("old ") + f || content == readFile(dir / "src/d/" + f));
    }
    // The failed call may have been the one that creates dest, and iterating over a missing
    // directory would throw.
    if (fs::exists(dest)) {
      for (const auto& e : fs::directory_iterator(dest)) {
        // Searching backwards from position 0 can match just at the start of the name, so npos
        // means that the name does not have this prefix.
        EXPECT_EQ(e.path().filename().string().rfind(".fernwatch-unzip", 0), std::string::npos)
            << e.path();
      }
    }
  }

  // Has to list the same files that SetUp packs under d, since every check of the targets goes
  // through it.
  const std::vector<const char*> names = {"a.txt", "b.bin", "run"};
  fwtest::TempDir dir;
};

TEST_F(UnpackFaultsTest, ZipFailuresAtEachKindOfCall) {
  struct Case {
    const char* name;
    FsOp op;
    int error;
    bool replacing;
  } cases[] = {
      {"full disk on a new file", FsOp::Write, ENOSPC, false},
      {"full disk replacing a file", FsOp::Write, ENOSPC, true},
      {"I/O error replacing a file", FsOp::Write, EIO, true},
      {"close fails on a new file", FsOp::Close, EIO, false},
      {"create refused", FsOp::Open, EACCES, false},
      {"staging file refused", FsOp::Open, EACCES, true},
      {"rename into place fails", FsOp::Rename, EXDEV, true},
      {"directory cannot be made", FsOp::MakeDirectory, ENOSPC, false},
      {"mode cannot be set", FsOp::SetPermissions, EPERM, false},
  };
  for (const auto& c : cases) {
    // Which file the nth call belongs to depends on the row. When replacing, the first Open is the
    // in-place create that the existing file refuses and the second is its staging file; on a
    // fresh destination the second Open already belongs to another file.
    for (int nth : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", call " + std::to_string(nth));
      const std::string dest = dir / "out";
      fs::remove_all(dest);
      if (c.replacing) writeOld(dest);
      FaultInjectingFileSystem faults;
      // Calls on paths outside dest are neither counted nor failed, so reading the archive does
      // not use up nth.
      faults.onlyUnder(dest);
      UnpackResult r;
      {
        // The inner block ends the injection before the checks, which read files and unpack again
        // on the real file system.
        osx::ScopedFileSystem scope(faults);
        faults.failNth(c.op, nth, c.error);
        r = ZipUnpacker::unpack(dir / "a.zip", dest, UnpackLimits{});
      }
      // Every row's kind of call is made at least once.
      if (nth == 1) {
        EXPECT_EQ(faults.failures(), 1);
      }
      if (faults.failures() == 0) {
        // Fewer calls of this kind than nth: the unpack must then succeed.
        EXPECT_TRUE(r.ok()) << r.cause;
        continue;
      }
      // Each row ends in the Write phase, even when an Open or MakeDirectory call failed, since it
      // is the output side that went wrong.
      EXPECT_EQ(r.phase, UnpackResult::Phase::Write) << r.cause << ": " << r.path;
      // The reported path has to begin with dest, so it names the target and not the archive.
      EXPECT_EQ(r.path.rfind(dest, 0), 0u) << r.path;
      expectNoPartialFiles(dest);
      // Without the fault the same unpack succeeds over what was left.
      ASSERT_TRUE(ZipUnpacker::unpack(dir / "a.zip", dest, UnpackLimits{}).ok());
      for (const char* f : names) {
        EXPECT_TRUE(readFile(dest + "/d/" + f) == readFile(dir / "src/d/" + f)) << f;
      }
    }
  }
}

TEST_F(UnpackFaultsTest, NewFilesAreWrittenInPlaceAndReplacedOnesRenamed) {
  const std::string dest = dir / "out";
  // The second pass relies on the files the first one left in dest; clearing it in between would
  // make both passes fresh.
  for (bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing" : "fresh");
    FaultInjectingFileSystem counting;
    counting.onlyUnder(dest);
    {
      osx::ScopedFileSystem scope(counting);
      ASSERT_TRUE(ZipUnpacker::unpack(dir / "a.zip", dest, UnpackLimits{}).ok());
    }
    // With three files, a fresh unpack needs 3 opens and no rename. Replacing needs two opens for
    // each file, 6 in all, and 3 renames.
    EXPECT_EQ(counting.calls(FsOp::Rename), replacing ? 3 : 0);
    EXPECT_EQ(counting.calls(FsOp::Open), replacing ? 6 : 3);  // a refused create, then staging
    expectNoPartialFiles(dest);
  }
}

TEST_F(UnpackFaultsTest, LzmaFailuresLeaveNoOutput) {
  writeFile(dir / "data", fwtest::sampleData(400 * 1024));
  fwtest::shell("xz --format=lzma -k -c '" + dir / "data" + "' > '" + dir / "data.lzma" + "'");
  struct Case {
    const char* name;
    FsOp op;
    int error;
    // Differs by row, unlike for zip: an output that cannot be opened is reported as Open, while
    // failures in writing or closing it are Write.
    UnpackResult::Phase phase;
  } cases[] = {
      {"full disk", FsOp::Write, ENOSPC, UnpackResult::Phase::Write},
      {"I/O error at close", FsOp::Close, EIO, UnpackResult::Phase::Write},
      {"output refused", FsOp::Open, EACCES, UnpackResult::Phase::Open},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string outDir = dir / "lzout";
    // Made before the faults are active, so the injected failure meets the output file itself. The
    // folder is not cleared between rows, as each row must leave no output behind.
    fs::create_directories(outDir);
    FaultInjectingFileSystem faults;
    faults.onlyUnder(outDir);
    UnpackResult r;
    {
      osx::ScopedFileSystem scope(faults);
      faults.failNth(c.op, 1, c.error);
      r = LzmaUnpacker::unpack(dir / "data.lzma", outDir + "/data", UnpackLimits{});
    }
    // Confirms that the fault was really hit, without which the missing output would prove
    // nothing.
    EXPECT_EQ(faults.failures(), 1);
    EXPECT_EQ(r.phase, c.phase) << r.cause;
    EXPECT_FALSE(fs::exists(outDir + "/data"));
  }
}

}  // namespace
