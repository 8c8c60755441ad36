/*
 * Checks how File normalises and joins paths, answers questions about what is on disk, and opens,
 * copies, moves, removes and hashes files, and then how LogFile writes its text. Each test that
 * touches the disk works below its own TempDir, so the tests share no state and can run in any
 * order. Written content is read back through fwtest::readFile rather than through File, which
 * shows what has really reached the disk.
 */
#include "files/File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "TempDir.h"
#include "files/FindFilesPatternsOSX.h"
#include "files/LogFile.h"

namespace {

using fwtest::TempDir;
using fwtest::writeFile;

struct PathCase {
  std::string input;
  std::string expected;
};

TEST(FileTest, NormalisesSlashesAndTrailingSeparators) {
  // Backslashes turn into slashes and trailing slashes go, but "///" keeps one slash, so the root
  // never becomes the empty path. Dot segments and doubled inner slashes stay, because the path is
  // handled as plain text.
  const PathCase cases[] = {
      {"C:\\dir\\sub\\", "C:/dir/sub"},
      {"/", "/"},
      {"a//", "a"},
      {"a/./b/../c", "a/./b/../c"},
      {"a//b", "a//b"},
      {"", ""},
      {"///", "/"},
      {"rel/x/", "rel/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(File(c.input).getPath(), c.expected) << c.input;
  // With true as second argument the leading slashes go as well, so "//" ends up empty here
  // instead of "/".
  EXPECT_EQ(sanitizeFilePath("//a/b/", true), "a/b");
  EXPECT_EQ(sanitizeFilePath("//", true), "");
}

TEST(FileTest, JoinsDirectoryAndRelativePath) {
  // One slash is put between the parts even when the directory is empty, so "" and "x" give "/x".
  // An absolute second part does not replace the first: "a" and "/abs" give "a//abs".
  const struct {
    std::string dir, rel, expected;
  } cases[] = {
      {"a/", "b/c//", "a/b/c"}, {"a", "", "a"},          {"", "x", "/x"},
      {"/", "x", "/x"},         {"a", "/abs", "a//abs"}, {"a\\b", "c\\d\\", "a/b/c/d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(File(File(c.dir), c.rel).getPath(), c.expected) << c.dir << " + " << c.rel;
  }
}

TEST(FileTest, AnswersTypeQuestionsForFilesDirectoriesAndMissingPaths) {
  TempDir tmp;
  writeFile(tmp / "plain", "x");
  std::filesystem::create_directory(tmp / "dir");
  File plain(tmp / "plain"), dir(tmp / "dir"), missing(tmp / "nope");
  EXPECT_TRUE(plain.exist() && plain.isFile() && !plain.isDirectory());
  EXPECT_TRUE(dir.exist() && !dir.isFile() && dir.isDirectory());
  EXPECT_FALSE(missing.exist() || missing.isFile() || missing.isDirectory());
  // The empty path does not stand for the current directory.
  EXPECT_FALSE(File("").exist());
}

TEST(FileTest, OpenFileRefusesDirectoriesAndReportsFailedOpensThroughTheStream) {
  TempDir tmp;
  File dir(tmp.path());
  EXPECT_FALSE(dir.openFile(std::ios::out | std::ios::binary));
  EXPECT_FALSE(dir.isFileOpen());
  File inMissingDir(tmp / "missing/file");
  // The return value only tells that the path was not refused as a directory. A failed open still
  // answers true, so callers must ask isFileOpen() before they write.
  EXPECT_TRUE(inMissingDir.openFile(std::ios::out | std::ios::binary));
  EXPECT_FALSE(inMissingDir.isFileOpen());
  File ok(tmp / "ok");
  ASSERT_TRUE(ok.openFile(std::ios::out | std::ios::binary));
  ASSERT_TRUE(ok.isFileOpen());
  ok.write("abc", 3);
  // The number goes through the stream's formatting and arrives as the two characters "42", after
  // the raw bytes from write().
  ok << 42;
  ok.close();
  EXPECT_EQ(fwtest::readFile(tmp / "ok"), "abc42");
}

TEST(FileTest, CopiesCarryThePathButNotTheOpenStream) {
  TempDir tmp;
  File original(tmp / "f");
  original.openFile(std::ios::out | std::ios::binary);
  ASSERT_TRUE(original.isFileOpen());
  File copy(original);
  File assigned("elsewhere");
  assigned = original;
  EXPECT_EQ(copy.getPath(), original.getPath());
  EXPECT_EQ(assigned.getPath(), original.getPath());
  EXPECT_FALSE(copy.isFileOpen());
  EXPECT_FALSE(assigned.isFileOpen());
  assigned = static_cast<File&>(assigned);  // self-assignment, spelt so that it is meant
  EXPECT_EQ(assigned.getPath(), original.getPath());
}

TEST(FileTest, MakesRemovesAndMovesDirectoriesAndFiles) {
  TempDir tmp;
  File deep(tmp / "a/b/c");
  // mkDir() makes one level only and fails here because "a" and "a/b" do not exist yet.
  EXPECT_FALSE(deep.mkDir());
  EXPECT_TRUE(deep.mkDirs());
  EXPECT_TRUE(deep.mkDirs());  // existing directory
  writeFile(tmp / "a/b/c/file", "data");
  // Removing "a" takes the whole tree with it, including the file three levels down; a second
  // removal finds nothing and answers false.
  EXPECT_TRUE(File(tmp / "a").remove());
  EXPECT_FALSE(File(tmp / "a").exist());
  EXPECT_FALSE(File(tmp / "a").remove());

  writeFile(tmp / "src", "1");
  writeFile(tmp / "taken", "2");
  File src(tmp / "src");
  // A move never replaces an existing target, unlike a plain POSIX rename.
  EXPECT_FALSE(src.move(tmp / "taken"));
  EXPECT_EQ(fwtest::readFile(tmp / "taken"), "2");
  EXPECT_TRUE(src.move(tmp / "dest"));
  EXPECT_EQ(fwtest::readFile(tmp / "dest"), "1");
  writeFile(tmp / "plain", "x");
  EXPECT_FALSE(File(tmp / "plain/sub").mkDirs());
}

TEST(FileTest, ExecutableFlagGivesOwnerAllAndOthersReadAndExecute) {
  TempDir tmp;
  writeFile(tmp / "prog", "#!/bin/sh\n");
  // Starting from 0600 makes sure that the execute bits seen below come from the call.
  chmod((tmp / "prog").c_str(), 0600);
  File(tmp / "prog").setExecutableFlag();
  struct stat st;
  ASSERT_EQ(stat((tmp / "prog").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  File(tmp / "missing").setExecutableFlag();  // ignored
}

TEST(FileTest, CreateDirectoryAndGetFullPathResolvesOrFallsBack) {
  TempDir tmp;
  // The temporary folder may itself be reached through a symbolic link, so the expected paths are
  // built from its resolved form.
  std::string resolvedTmp = std::filesystem::canonical(tmp.path()).string();
  EXPECT_EQ(File(tmp / "new/dir").createDirectoryAndGetFullPath(), resolvedTmp + "/new/dir");
  EXPECT_TRUE(File(tmp / "new/dir").isDirectory());
  EXPECT_EQ(File(tmp / "new/./dir/../dir/").createDirectoryAndGetFullPath(),
            resolvedTmp + "/new/dir");
  writeFile(tmp / "plain", "x");
  // No folder can be made below a plain file, so the path comes back as it was given.
  EXPECT_EQ(File(tmp / "plain/sub").createDirectoryAndGetFullPath(), tmp / "plain/sub");
}

TEST(FileTest, Sha1OfFilesAndNonFiles) {
  TempDir tmp;
  writeFile(tmp / "empty", "");
  writeFile(tmp / "abc", "abc");
  EXPECT_EQ(File(tmp / "empty").getSHA1(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(File(tmp / "abc").getSHA1(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // No digest gives the empty string, which differs from the digest of an empty file above.
  EXPECT_EQ(File(tmp / "missing").getSHA1(), "");
  EXPECT_EQ(File(tmp.path()).getSHA1(), "");
  File open(tmp / "abc");
  open.openFile(std::ios::in | std::ios::binary);
  EXPECT_EQ(open.getSHA1(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(FileTest, WriteabilityOfDirectoriesFilesAndMissingPaths) {
  TempDir tmp;
  writeFile(tmp / "f", "x");
  EXPECT_TRUE(File(tmp.path()).isWriteable());
  EXPECT_TRUE(File(tmp / "f").isWriteable());
  EXPECT_FALSE(File(tmp / "missing").isWriteable());
}

TEST(LogFileTest, StartsWithByteOrderMarkAndFlushesEveryLine) {
  TempDir tmp;
  {
    LogFile log(tmp / "log.txt", false, false);
    log << "first " << 1 << std::endl;
    log.writeLine("second") << std::endl;
    // Read while the log is still open, so the lines are there only if each was flushed. The
    // literal is split after the mark because the hex escape would otherwise take the "f" of
    // "first" as another digit.
    EXPECT_EQ(fwtest::readFile(tmp / "log.txt"),
              "\xEF\xBB\xBF"
              "first 1\nsecond\n");
  }
  { LogFile again(tmp / "log.txt", false, false); }
  EXPECT_EQ(fwtest::readFile(tmp / "log.txt"), "\xEF\xBB\xBF");
  {
    // Appending keeps the old content but writes a mark again, so the file then holds two.
    LogFile appended(tmp / "log.txt", true, false);
    appended << "more" << std::endl;
  }
  EXPECT_EQ(fwtest::readFile(tmp / "log.txt"),
            "\xEF\xBB\xBF\xEF\xBB\xBF"
            "more\n");
}

TEST(LogFileTest, DisabledLogCreatesNothingAndUnopenableLogIsSilent) {
  TempDir tmp;
  {
    LogFile log(tmp / "off.txt", false, true);
    log << "ignored" << std::endl;
  }
  EXPECT_FALSE(File(tmp / "off.txt").exist());
  // Missing parent folders are not created for a log; what is written to it is dropped without an
  // error.
  LogFile broken(tmp / "no/such/dir/log.txt", false, false);
  broken << "dropped" << std::endl;
  EXPECT_FALSE(File(tmp / "no").exist());
}

}  // namespace
