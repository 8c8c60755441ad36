/*
 * Checks how File::findFiles selects entries by type, pattern and depth, and how StringUtilities
 * splits text and builds launch strings. The search tests share a fixture that builds a small tree
 * afresh for each test. Results mostly pass through find() and names(), which reduce them to
 * sorted last path parts, so the order of a directory listing does not matter; the test about
 * order looks at the raw results instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TempDir.h"
#include "files/File.h"
#include "files/FindFilesPatternsOSX.h"
#include "files/StringUtilities.h"

namespace {

using fwtest::TempDir;

// Sorted, since the file system lists entries in no promised order. The paths must not be empty:
// an empty one splits into no pieces, and back() would have nothing to return.
std::vector<std::string> names(const std::vector<File>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(StringUtilities::split(f.getPath(), '/').back());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> find(const std::string& dir, File::FileSearchType type,
                              const std::string& pattern, bool recursive = false) {
  std::vector<File> out;
  File(dir).findFiles(type, pattern, recursive, out);
  return names(out);
}

class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"jre_tmp", "tmpdir", "sub/inner_tmp"}) {
      std::filesystem::create_directories(tmp / d);
    }
    for (const char* f : {"x_tmp", "data", ".hidden", "sub/deep_tmp"})
      fwtest::writeFile(tmp / f, "");
  }
  TempDir tmp;
};

// The suffix pattern takes "jre_tmp" but not "tmpdir". Files are matched on their name alone:
// "data" is left out although its full path contains "tmp" too. Type 0 filters nothing out by
// type, so directories and files both appear.
TEST_F(FindFilesTest, SelectsByTypeAndPattern) {
  const struct {
    File::FileSearchType type;
    const std::string& pattern;
    std::vector<std::string> expected;
  } cases[] = {
      {File::Directories, FindFilesPatterns::mFilesSuffixedWith_tmp, {"jre_tmp"}},
      {File::Files, FindFilesPatterns::mFilesContainingTmp, {"x_tmp"}},
      {File::Directories, FindFilesPatterns::mAllFiles, {"jre_tmp", "sub", "tmpdir"}},
      {File::Files, FindFilesPatterns::mAllFiles, {".hidden", "data", "x_tmp"}},
      // Directories are matched on their full path, which lies below the
      // system's temporary folder here: every directory contains "tmp".
      {static_cast<File::FileSearchType>(0),
       FindFilesPatterns::mFilesContainingTmp,
       {"jre_tmp", "sub", "tmpdir", "x_tmp"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find(tmp.path(), c.type, c.pattern), c.expected) << c.pattern << " " << c.type;
  }
}

TEST_F(FindFilesTest, RecursesBelowEveryDirectoryAndKeepsParentsFirst) {
  std::vector<File> out;
  File(tmp.path()).findFiles(File::Directories, FindFilesPatterns::mAllFiles, true, out);
  EXPECT_EQ(names(out), (std::vector<std::string>{"inner_tmp", "jre_tmp", "sub", "tmpdir"}));
  // The index of an entry in the raw results, or out.size() if it is missing; the comparison of
  // names above has already shown that both entries are there.
  auto pos = [&](const std::string& n) {
    return std::find_if(out.begin(), out.end(),
                        [&](const File& f) { return f.getPath() == tmp / n; }) -
           out.begin();
  };
  // "inner_tmp" is the only directory in "sub", so it must follow its parent directly: a directory
  // is searched as soon as it has been added.
  EXPECT_EQ(pos("sub/inner_tmp"), pos("sub") + 1);
  // "deep_tmp" is found inside "sub" though a search for files does not report "sub" itself, so
  // descending does not depend on a match.
  EXPECT_EQ(find(tmp.path(), File::Files, FindFilesPatterns::mFilesContainingTmp, true),
            (std::vector<std::string>{"deep_tmp", "x_tmp"}));
}

TEST_F(FindFilesTest, MissingEmptyOrPlainPathsGiveNoEntriesAndOutIsNotCleared) {
  std::filesystem::create_directory(tmp / "empty");
  for (const char* p : {"empty", "missing", "data"}) {
    EXPECT_TRUE(
        find(tmp / p, static_cast<File::FileSearchType>(3), FindFilesPatterns::mAllFiles).empty())
        << p;
  }
  // Results are appended, so a caller can collect several searches in one vector.
  std::vector<File> out{File("keep")};
  File(tmp / "missing").findFiles(File::Files, FindFilesPatterns::mAllFiles, false, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].getPath(), "keep");
}

// A leading or doubled separator gives an empty piece, but a trailing one adds none after it. So
// "/" gives one empty piece, and empty text gives no pieces at all.
TEST(StringUtilitiesTest, SplitsAsGetlineDoes) {
  const struct {
    std::string text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a/b/c", {"a", "b", "c"}},
      {"/a/b", {"", "a", "b"}},
      {"a/b/", {"a", "b"}},
      {"a//b", {"a", "", "b"}},
      {"", {}},
      {"/", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(StringUtilities::split(c.text, '/'), c.pieces) << c.text;
  std::vector<std::string> out{"x"};
  StringUtilities::split("y/z", '/', out);
  EXPECT_EQ(out, (std::vector<std::string>{"x", "y", "z"}));
}

TEST(StringUtilitiesTest, LaunchStringQuotesArgumentsWithBlanks) {
  EXPECT_EQ(StringUtilities::makeIntoLaunchString({"-a", "b c", "d"}), "-a \"b c\" d");
  EXPECT_EQ(StringUtilities::makeIntoLaunchString({}), "");
  // Quotes inside an argument are copied unchanged.
  EXPECT_EQ(StringUtilities::makeIntoLaunchString({"say \"hi\" now"}), "\"say \"hi\" now\"");
}

}  // namespace
