#include "install/RolloutShare.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "HostileRecord.h"
#include "TempDir.h"
#include "files/LogFile.h"

namespace fwtest {
namespace {

// The share is drawn at the first ask and the same share answers every
// later one, from the record.
TEST(RolloutShare, IsDrawnOnceAndKept) {
  TempDir dir;
  const int share = install::rolloutShare(dir.path(), nullptr);
  ASSERT_GE(share, 0);
  ASSERT_LE(share, 99);
  EXPECT_EQ(readFile(dir / "rollout-share"), std::to_string(share) + "\n");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(install::rolloutShare(dir.path(), nullptr), share);
  writeFile(dir / "rollout-share", "0\n");
  EXPECT_EQ(install::rolloutShare(dir.path(), nullptr), 0);
  writeFile(dir / "rollout-share", "99\n");
  EXPECT_EQ(install::rolloutShare(dir.path(), nullptr), 99);
}

// Draws cover the whole range and stay inside it.
TEST(RolloutShare, DrawsSpreadOverTheWholeRange) {
  std::set<int> seen;
  for (int i = 0; i < 5000; ++i) {
    int share = -1;
    ASSERT_TRUE(install::drawRolloutShare(share));
    ASSERT_GE(share, 0);
    ASSERT_LE(share, 99);
    seen.insert(share);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// A record that is not one is set aside with its line, and a new share is
// drawn and kept in its place.
TEST(RolloutShare, ARecordThatIsNotOneIsSetAsideAndANewShareDrawn) {
  std::vector<HostileRecord> rows = commonHostileRecords("42\n");
  rows.insert(rows.end(), {
                              {"a share of 100", HostileRecord::Bytes, "100\n"},
                              {"a negative share", HostileRecord::Bytes, "-1\n"},
                              {"a leading zero", HostileRecord::Bytes, "042\n"},
                              {"no line end", HostileRecord::Bytes, "42"},
                              {"a line more", HostileRecord::Bytes, "42\n42\n"},
                              {"letters", HostileRecord::Bytes, "forty-two\n"},
                          });
  for (const HostileRecord& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    HostileRecordPlace place;
    const std::string path = dir / "rollout-share";
    place.plant(row, path);
    int share = -1;
    {
      LogFile log(dir / "log.txt", false, false);
      share = install::rolloutShare(dir.path(), &log);
    }
    ASSERT_GE(share, 0);
    ASSERT_LE(share, 99);
    // The new share is kept; taken away for a moment, the place shows the
    // bad record aside with its one line.
    EXPECT_EQ(readFile(path), std::to_string(share) + "\n");
    std::filesystem::remove(path);
    place.expectSetAside(row, path, dir / "log.txt");
    writeFile(path, std::to_string(share) + "\n");
    EXPECT_EQ(install::rolloutShare(dir.path(), nullptr), share);
  }
}

}  // namespace
}  // namespace fwtest
