#include "install/ItemChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "HostileRecord.h"
#include "TempDir.h"
#include "files/LogFile.h"

namespace fwtest {
namespace {

namespace fs = std::filesystem;

const char* const kLibrary = "lib/jli/libjli.dylib";

// The lines of a size record in name order (the record has the listing's).
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

const std::vector<std::string> kBothSizes = {"7\tlib/jli/libjli.dylib", "8\tlib/modules"};

// A runtime home with its library and one more file, and its size record.
class SizesTest : public ::testing::Test {
 protected:
  SizesTest() {
    writeFile(home + "/" + kLibrary, "library");
    writeFile(home + "/lib/modules", "modules!");
  }
  TempDir dir;
  std::string home = dir / "runtime/17";
  std::string record = home + "/.installed-sizes";
};

TEST_F(SizesTest, TheRecordWrittenIsReadAndTellsAChangedOrMissingFile) {
  ASSERT_EQ(itemchecks::recordSizes(home), 0);
  EXPECT_EQ(sortedLines(readFile(record)), kBothSizes);
  EXPECT_TRUE(itemchecks::recordedSizes(home, kLibrary).ok());
  writeFile(home + "/lib/modules", "changed");
  EXPECT_EQ(itemchecks::recordedSizes(home, kLibrary).cause, "runtime file changed size");
  fs::remove(home + "/lib/modules");
  EXPECT_EQ(itemchecks::recordedSizes(home, kLibrary).cause, "runtime file missing");
  EXPECT_FALSE(fs::exists(record + ".rejected"));
}

TEST_F(SizesTest, NamesTheRecordCouldNotHoldAreLeftOutOfIt) {
  writeFile(home + "/lib/odd\x01name", "x");
  writeFile(home + "/lib/line\nbreak", "x");
  ASSERT_EQ(itemchecks::recordSizes(home), 0);
  EXPECT_EQ(sortedLines(readFile(record)), kBothSizes);
  EXPECT_TRUE(itemchecks::recordedSizes(home, kLibrary).ok());
}

// A folder on a file's way that became a link is damage, and nothing
// beyond the link is looked at: the file outside has the recorded size.
TEST_F(SizesTest, AFolderReplacedByALinkIsDamageWhateverItPointsAt) {
  HostileRecordPlace place;
  writeFile(place.outside() + "/jli/libjli.dylib", "library");
  writeFile(home + "/lib/other", "library");
  writeFile(record, "7\tlib/other/libjli.dylib\n");
  fs::remove_all(home + "/lib/other");
  fs::create_directory_symlink(place.outside() + "/jli", home + "/lib/other");
  InstallResult check = itemchecks::recordedSizes(home, kLibrary);
  EXPECT_EQ(check.cause, "runtime folder missing or a link");
  EXPECT_EQ(check.path, home + "/lib/other");
  EXPECT_FALSE(fs::exists(record + ".rejected"));
}

// A record that is not one says nothing about the files: it is set aside
// and the home passes on its library, as a home without a record does.
TEST_F(SizesTest, ARecordThatIsNotOneIsSetAsideAndTheHomePassesOnItsLibrary) {
  std::vector<HostileRecord> rows;
  for (const HostileRecord& row : commonHostileRecords("7\tlib/jli/libjli.dylib\n")) {
    // A home with no file but the record has an empty one.
    if (row.kind != HostileRecord::Bytes || !row.content.empty()) rows.push_back(row);
  }
  rows.insert(
      rows.end(),
      {
          {"a name climbing out", HostileRecord::Bytes, "7\t../../../outside/precious\n"},
          {"a name climbing out further in", HostileRecord::Bytes, "7\tlib/../../missing\n"},
          {"an absolute name", HostileRecord::Bytes, "7\t/etc/missing\n"},
          {"an empty component", HostileRecord::Bytes, "7\tlib//missing\n"},
          {"a dot component", HostileRecord::Bytes, "7\t./lib/missing\n"},
          {"a trailing slash", HostileRecord::Bytes, "7\tlib/missing/\n"},
          {"an empty name", HostileRecord::Bytes, "7\t\n"},
          {"a NUL in a name", HostileRecord::Bytes, std::string("7\tlib/mis\0sing\n", 15)},
          {"a control character in a name", HostileRecord::Bytes, "7\tlib/mis\x1bsing\n"},
          {"a component longer than a file system's", HostileRecord::Bytes,
           "7\tlib/" + std::string(300, 'm') + "\n"},
          {"a size with letters", HostileRecord::Bytes, "7x\tlib/missing\n"},
          {"a negative size", HostileRecord::Bytes, "-1\tlib/missing\n"},
          {"a size beyond any file", HostileRecord::Bytes,
           "99999999999999999999999\tlib/missing\n"},
          {"no tab", HostileRecord::Bytes, "7 lib/missing\n"},
          {"cut before the last line end", HostileRecord::Bytes, "8\tlib/modules\n7\tlib/missing"},
      });
  for (const HostileRecord& row : rows) {
    SCOPED_TRACE(row.name);
    HostileRecordPlace place;
    fs::remove_all(record);
    fs::remove_all(record + ".rejected");
    place.plant(row, record);
    {
      LogFile log(dir / "log.txt", false, false);
      InstallResult check = itemchecks::recordedSizes(home, kLibrary, &log);
      EXPECT_TRUE(check.ok()) << check.cause << ": " << check.path;
    }
    place.expectSetAside(row, record, dir / "log.txt");
  }
}

}  // namespace
}  // namespace fwtest
