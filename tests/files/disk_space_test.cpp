// The room the installation's writes need and the sentence for a disk
// that has too little, on the real file system with its free space faked.
#include "files/DiskSpace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "support/FaultInjectingFileSystem.h"
#include "support/TempDir.h"

namespace fwtest {
namespace {

TEST(DiskSpace, TheSentenceGivesDecimalMegabytesWithTwoDecimals) {
  struct Case {
    std::uint64_t needed, free;
    const char* text;
  };
  const Case cases[] = {
      {45'000'000, 8'000'000, "Not enough disk space: 45.00 MB needed, 8.00 MB free in /d"},
      {26'402'323, 8'351'744, "Not enough disk space: 26.40 MB needed, 8.35 MB free in /d"},
      {4'000'000, 0, "Not enough disk space: 4.00 MB needed, 0.00 MB free in /d"},
      // Rounded from the exact count, as the progress line shows it.
      {22'465'000, 22'425'000, "Not enough disk space: 22.47 MB needed, 22.43 MB free in /d"},
      {1'560'000'000'000, 999, "Not enough disk space: 1560000.00 MB needed, 0.00 MB free in /d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = diskspace::notEnough(c.needed, c.free, "/d");
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(diskspace::isNotEnough(text));
    EXPECT_EQ(diskspace::sentenceIn("Limit: " + text), text);
  }
  EXPECT_FALSE(diskspace::isNotEnough("Failed to download"));
  EXPECT_EQ(diskspace::sentenceIn("Verify: CRC-32 mismatch"), "");
}

// Needs on one file system add up, with the margin once; a folder not made
// yet counts on the file system of its nearest existing ancestor.
TEST(DiskSpace, NeedsOfOneFileSystemAddUpWithOneMargin) {
  using diskspace::kMargin;
  TempDir dir;
  const std::string data = dir.path(), later = dir / "not/made/yet";
  struct Case {
    const char* title;
    std::vector<diskspace::Need> needs;
    std::uint64_t free;
    std::string shortage;
  };
  const Case cases[] = {
      {"nothing needed but the margin", {}, kMargin, ""},
      {"one need that fits exactly", {{data, 1'000'000}}, 1'000'000 + kMargin, ""},
      {"one need a byte short",
       {{data, 1'000'000}},
       1'000'000 + kMargin - 1,
       diskspace::notEnough(1'000'000 + kMargin, 1'000'000 + kMargin - 1, data)},
      {"two needs that fit only apart",
       {{data, 1'000'000}, {later, 2'000'000}},
       2'500'000 + kMargin,
       diskspace::notEnough(3'000'000 + kMargin, 2'500'000 + kMargin, data)},
      {"two needs that fit together",
       {{later, 1'000'000}, {data, 2'000'000}},
       3'000'000 + kMargin,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    FaultInjectingFileSystem fs;
    fs.onlyUnder(data);
    fs.fakeFreeSpace(c.free);
    osx::ScopedFileSystem scoped(fs);
    EXPECT_EQ(diskspace::shortage(c.needs), c.shortage);
  }
}

// A file system whose free space cannot be learnt refuses nothing: the
// writes themselves still find a full disk.
TEST(DiskSpace, AnUnknownFreeSpaceRefusesNothing) {
  TempDir dir;
  FaultInjectingFileSystem fs;
  fs.onlyUnder(dir.path());
  fs.failAll(osx::FsOp::FreeSpace, EIO);
  osx::ScopedFileSystem scoped(fs);
  EXPECT_EQ(diskspace::shortage({{dir.path(), UINT64_MAX / 2}}), "");
  EXPECT_FALSE(diskspace::available(dir.path()).has_value());
  EXPECT_GT(fs.failures(), 0);
}

}  // namespace
}  // namespace fwtest
