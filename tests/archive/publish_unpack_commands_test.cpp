// fernwatch-publish lzma, unlzma and unzip, run as programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveFixtures.h"

namespace {

using fwtest::readFile;
using fwtest::writeFile;

// Puts the program name in front as argv[0], because run takes the path of the executable
// separately. The list is taken by value, so the insertion does not change the caller's arguments.
fwtest::RunResult publish(std::vector<std::string> args) {
  args.insert(args.begin(), "fernwatch-publish");
  return fwtest::run(fwtest::publishTool(), args);
}

TEST(PublishUnpackCommandsTest, LzmaPacksEveryLevelForXzAndUnlzma) {
  fwtest::TempDir dir;
  const std::string data = fwtest::sampleData(150 * 1024);
  writeFile(dir / "in", data);
  // The passes share in.lzma and out, so the second and third also overwrite existing files.
  for (const char* level : {"0", "5", "9"}) {
    SCOPED_TRACE(level);
    fwtest::RunResult packed = publish({"lzma", dir / "in", dir / "in.lzma", "--level", level});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    // Checks the packed file with an independent decoder: cmp reads the output of xz from standard
    // input and fails at the first difference.
    fwtest::shell("xz --format=lzma -d -c '" + dir / "in.lzma" + "' | cmp - '" + dir / "in" + "'");
    fwtest::RunResult unpacked = publish({"unlzma", dir / "in.lzma", dir / "out"});
    EXPECT_EQ(unpacked.exitCode, 0);
    EXPECT_EQ(unpacked.err, "Unpack " + dir / "in.lzma" + "\nUnpack successful\n");
    // Compared inside EXPECT_TRUE so that a failure does not print 150 KiB of data.
    EXPECT_TRUE(readFile(dir / "out") == data);
  }
}

TEST(PublishUnpackCommandsTest, LzmaRefusesBadArguments) {
  fwtest::TempDir dir;
  writeFile(dir / "in", "x");
  fwtest::RunResult missing = publish({"lzma", dir / "missing", dir / "out.lzma"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find(dir / "missing"), std::string::npos) << missing.err;
  fwtest::RunResult unwritable = publish({"lzma", dir / "in", dir / "no/such/dir/out.lzma"});
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << unwritable.err;
  // Opening /dev/full succeeds but writing to it fails with a full disk, so this covers an error
  // that appears after the output was opened.
  fwtest::RunResult full = publish({"lzma", dir / "in", "/dev/full"});
  EXPECT_EQ(full.exitCode, 1);
  // Level 9 is accepted above and 10 is refused; any nonzero exit code will do here.
  EXPECT_NE(publish({"lzma", dir / "in", dir / "out.lzma", "--level", "10"}).exitCode, 0);
}

TEST(PublishUnpackCommandsTest, UnpackCommandsExitWithTheOutcome) {
  fwtest::TempDir dir;
  writeFile(dir / "src/a.txt", "alpha");
  // Runs inside src, so the archive stores the bare name a.txt and unzip later puts it at
  // out/a.txt. With -k, xz leaves a.txt in place beside a.txt.lzma.
  fwtest::shell("zip -q '" + dir / "a.zip" + "' a.txt && xz --format=lzma -k a.txt", dir / "src");
  // One byte is shorter than the 13-byte header of an .lzma file, so unpacking fails before any
  // data is decoded.
  writeFile(dir / "broken.lzma", "\x5d");
  writeFile(dir / "text.zip", "plain text, not an archive");
  // Packs to very little, so the size limit has to apply to the unpacked bytes. The two rows using
  // it sit on either side of the boundary: 2000000 bytes fail with a limit of 1999999 and pass
  // with exactly 2000000.
  fwtest::shell("head -c 2000000 /dev/zero | xz --format=lzma > '" + dir / "zeros.lzma" + "'");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"unzip", dir / "a.zip", dir / "out"},
       0,
       "Unpack " + dir / "a.zip" + "\nUnpack successful\n"},
      {{"unzip", dir / "missing.zip", dir / "out"},
       1,
       "Unpack " + dir / "missing.zip" + "\n" + dir / "missing.zip" + " not found\n"},
      {{"unlzma", dir / "src/a.txt.lzma", dir / "a.txt"},
       0,
       "Unpack " + dir / "src/a.txt.lzma" + "\nUnpack successful\n"},
      {{"unlzma", dir / "broken.lzma", dir / "b"}, 1, "Unpack " + dir / "broken.lzma" + "\n6\n"},
      {{"unzip", dir / "text.zip", dir / "out"},
       1,
       "Unpack " + dir / "text.zip" + "\nNot a ZIP archive: " + dir / "text.zip" + "\n"},
      {{"unlzma", dir / "zeros.lzma", dir / "z", "--max-size", "1999999"},
       1,
       "Unpack " + dir / "zeros.lzma" + "\nUnpacked size over the limit of 1999999 bytes\n"},
      {{"unlzma", dir / "zeros.lzma", dir / "z2", "--max-size", "2000000"},
       0,
       "Unpack " + dir / "zeros.lzma" + "\nUnpack successful\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    fwtest::RunResult r = publish(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    // The whole error output is compared, so an additional or missing line fails the row too.
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(readFile(dir / "out/a.txt"), "alpha");
  EXPECT_EQ(readFile(dir / "a.txt"), "alpha");
  // Failed unpacks leave no output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "b"));
  EXPECT_FALSE(std::filesystem::exists(dir / "z"));
  EXPECT_EQ(std::filesystem::file_size(dir / "z2"), 2000000u);
}

TEST(PublishUnpackCommandsTest, UnzipKeepsExecuteBits) {
  fwtest::TempDir dir;
  writeFile(dir / "src/bin/tool", "#!/bin/sh\necho tool\n");
  writeFile(dir / "src/lib/data", "data");
  // zip records this mode in the archive, from where unzip has to restore it.
  std::filesystem::permissions(dir / "src/bin/tool", std::filesystem::perms(0755));
  fwtest::shell("zip -q -r '" + dir / "p.zip" + "' bin lib", dir / "src");
  ASSERT_EQ(publish({"unzip", dir / "p.zip", dir / "out"}).exitCode, 0);
  // Running the extracted tool proves that the execute bit came back; the check after it proves
  // that the bit is not simply given to every file.
  EXPECT_EQ(fwtest::run(dir / "out/bin/tool", {"tool"}).out, "tool\n");
  EXPECT_EQ(std::filesystem::status(dir / "out/lib/data").permissions() &
                std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
}

}  // namespace
