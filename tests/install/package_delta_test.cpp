// The comparison of a new package index with an installed bundle through
// the kept index, and the ranges of the entries to fetch, on real files.
#include "install/PackageDelta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/SHA256.h"
#include "support/TempDir.h"

namespace {

using package_index::Entry;
using package_index::Index;
using Indices = std::vector<std::size_t>;

std::string sha256Of(const std::string& bytes) {
  SHA256 sha;
  sha.update(bytes);
  return sha.final();
}

Entry file(const std::string& path, const std::string& content, std::uint64_t offset = 0,
           std::uint64_t length = 10) {
  Entry entry;
  entry.path = path;
  entry.mode = 0644;
  entry.size = content.size();
  entry.sha256 = sha256Of(content);
  entry.offset = offset;
  entry.length = length;
  return entry;
}

// One file "a" of the new release ("new!") against what is installed and
// what the kept index says of it.
TEST(PackageDelta, AFileIsReusedFetchedOrFoundDamagedByItsRecordAndItsBytes) {
  struct Row {
    const char* name;
    const char* installed;  // nullptr: no file
    const char* record;     // the kept record's content, nullptr: none
    bool reused;
    bool damaged;
  };
  const Row rows[] = {
      {"same_with_record", "new!", "new!", true, false},
      {"same_without_record", "new!", nullptr, true, false},
      {"changed_by_record", "old", "old", false, false},
      {"changed_without_record", "old", nullptr, false, false},
      {"changed_record_stale", "new!", "old", false, false},
      {"missing_without_record", nullptr, nullptr, false, false},
      {"missing_with_record", nullptr, "new!", false, true},
      {"cut_short_with_record", "new", "new!", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fwtest::TempDir app;
    if (row.installed) fwtest::writeFile(app / "a", row.installed);
    Index index, kept;
    index.packageSize = 1000;
    index.entries = {file("a", "new!")};
    if (row.record) kept.entries = {file("a", row.record)};
    const packagedelta::Delta delta = packagedelta::compare(index, kept, app.path());
    EXPECT_EQ(delta.reused, row.reused ? Indices{0} : Indices{});
    EXPECT_EQ(delta.fetched, row.reused ? Indices{} : Indices{0});
    EXPECT_EQ(delta.fetchedBytes, row.reused ? 0u : 10u);
    EXPECT_EQ(!delta.damaged.empty(), row.damaged) << delta.damaged;
  }
}

// A record is trusted while the installed file has its size: the file is
// not read (its damage is for the check of the staged tree to find).
TEST(PackageDelta, ARecordOfTheSameSizeIsTrustedWithoutReadingTheFile) {
  fwtest::TempDir app;
  fwtest::writeFile(app / "a", "NEW!");
  Index index, kept;
  index.entries = {file("a", "new!")};
  kept.entries = {file("a", "new!")};
  EXPECT_EQ(packagedelta::compare(index, kept, app.path()).reused, Indices{0});
  // Without the record the same file is read, and fetched.
  EXPECT_EQ(packagedelta::compare(index, Index{}, app.path()).fetched, Indices{0});
}

TEST(PackageDelta, AdjacentEntriesShareOneRange) {
  Index index;
  index.entries = {file("a", "1", 0, 100), file("b", "2", 100, 50), file("c", "3", 150, 20),
                   file("d", "4", 170, 30), file("e", "5", 200, 5)};
  const std::vector<packagedelta::Range> ranges = packagedelta::ranges(index, {4, 0, 1, 3});
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].first, 0u);
  EXPECT_EQ(ranges[0].last, 149u);
  EXPECT_EQ(ranges[0].entries, (Indices{0, 1}));
  EXPECT_EQ(ranges[1].first, 170u);
  EXPECT_EQ(ranges[1].last, 204u);
  EXPECT_EQ(ranges[1].entries, (Indices{3, 4}));
}

}  // namespace
