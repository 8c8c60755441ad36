// The journal reads back exactly what it wrote, and writes nothing it could
// not read back.
#include "install/SwapJournal.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "InstallFixtures.h"

namespace fwtest {
namespace {

TEST(SwapJournal, WhatIsWrittenIsReadBackWhole) {
  TempDir dir;
  SwapJournal written;
  written.step = 1;
  // The largest 64-bit value shows that an identity keeps its full unsigned range. The second item
  // is a removal, whose empty staged path and zero new identity must come back as they are and not
  // shift the fields after them.
  written.items = {{"/a/b/c", "/a/b/.fernwatch-staging/c.new", "/a/b/.fernwatch-staging/c.old",
                    18446744073709551615ull, 7, 2049},
                   {"/a/b/d", "", "/a/b/.fernwatch-staging/d.old", 0, 9, 2049}};
  ASSERT_EQ(written.write(dir / "journal"), 0);
  SwapJournal read;
  // read answers with a reason, empty on success, while write answers with an errno value, 0 on
  // success.
  ASSERT_EQ(read.read(dir / "journal"), "");
  EXPECT_EQ(read.version, 2);
  EXPECT_EQ(read.step, 1);
  ASSERT_EQ(read.items.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.items[i].finalPath, written.items[i].finalPath);
    EXPECT_EQ(read.items[i].stagedPath, written.items[i].stagedPath);
    EXPECT_EQ(read.items[i].asidePath, written.items[i].asidePath);
    EXPECT_EQ(read.items[i].newId, written.items[i].newId);
    EXPECT_EQ(read.items[i].oldId, written.items[i].oldId);
    EXPECT_EQ(read.items[i].device, written.items[i].device);
  }
}

// An item replaced file by file makes the journal of the third form, with
// the item's state and first names; without one the journal keeps the
// second form, which the previous version reads.
TEST(SwapJournal, AnItemReplacedFileByFileIsWrittenInTheThirdForm) {
  TempDir dir;
  SwapJournal written;
  written.items = {
      {"/a/b/Contents", "/a/b/.fernwatch-staging/Contents.new",
       "/a/b/.fernwatch-staging/Contents.old", 11, 12, 2049},
      {"/a/b/d", "/a/b/.fernwatch-staging/d.new", "/a/b/.fernwatch-staging/d.old", 13, 14, 2049}};
  ASSERT_EQ(written.write(dir / "journal"), 0);
  // The 17 characters are the whole first line with its line end, so a longer version number would
  // not pass.
  EXPECT_EQ(readFile(dir / "journal").substr(0, 17), "fernwatch-swap 2\n");

  for (bool pruned : {false, true}) {
    SCOPED_TRACE(pruned ? "pruned" : "placing");
    written.items[0].byFiles = true;
    written.items[0].pruned = pruned;
    // First names are relative to the item's folder; the second has a space, which must survive in
    // a line split at tabs.
    written.items[0].first = {"MacOS/launcher", "Fernwatch Updater.app/Contents/Info.plist"};
    ASSERT_EQ(written.write(dir / "journal"), 0);
    EXPECT_EQ(readFile(dir / "journal").substr(0, 17), "fernwatch-swap 3\n");
    SwapJournal read;
    ASSERT_EQ(read.read(dir / "journal"), "");
    EXPECT_EQ(read.version, 3);
    ASSERT_EQ(read.items.size(), 2u);
    EXPECT_TRUE(read.items[0].byFiles);
    EXPECT_EQ(read.items[0].pruned, pruned);
    EXPECT_EQ(read.items[0].first, written.items[0].first);
    EXPECT_EQ(read.items[0].newId, 11u);
    EXPECT_EQ(read.items[0].oldId, 12u);
    // One item replaced file by file raises the version of the whole journal, yet its neighbour
    // keeps the ordinary form.
    EXPECT_FALSE(read.items[1].byFiles);
    EXPECT_TRUE(read.items[1].first.empty());
    EXPECT_EQ(read.items[1].stagedPath, "/a/b/.fernwatch-staging/d.new");
  }
  // In turn: a step out of the folder, an absolute path, an empty component, the field separator,
  // and no name at all.
  for (const std::string& bad : {std::string("../outside"), std::string("/etc/passwd"),
                                 std::string("a//b"), std::string("a\tb"), std::string()}) {
    SCOPED_TRACE(bad);
    written.items[0].first = {bad};
    // This path has not been written before, so its absence afterwards shows that the refusal came
    // before a file was made.
    EXPECT_EQ(written.write(dir / "other"), EINVAL);
    EXPECT_FALSE(fs::exists(dir / "other"));
  }
}

TEST(SwapJournal, PathsWithControlCharactersAreNotWritten) {
  TempDir dir;
  // The explicit length 4 keeps the NUL and the letter after it; without it the string would end
  // at "/a" and be a good path.
  for (const std::string& bad : {std::string("/a\tb"), std::string("/a\nb"), std::string("/a\rb"),
                                 std::string("/a\0b", 4), std::string("/a\x01")}) {
    SCOPED_TRACE(bad);
    SwapJournal journal;
    journal.items = {{"/a/c", bad, "/a/.fernwatch-staging/c.old", 5, 6, 7}};
    EXPECT_EQ(journal.write(dir / "journal"), EINVAL);
    EXPECT_FALSE(fs::exists(dir / "journal"));
  }
}

TEST(SwapJournal, AJournalLargerThanAnyIsRefusedUnread) {
  TempDir dir;
  std::string text = "fernwatch-swap 2\nstep 0\n";
  // Stops at most one line past the limit. Each line has the form of an item, so the size alone is
  // the reason tested.
  while (text.size() <= SwapJournal::kMaxBytes) {
    text += "item\t/a/c\t/a/.fernwatch-staging/c.new\t/a/.fernwatch-staging/c.old\t5\t6\t7\n";
  }
  writeFile(dir / "journal", text);
  SwapJournal journal;
  EXPECT_EQ(journal.read(dir / "journal"), "larger than any journal");
}

}  // namespace
}  // namespace fwtest
