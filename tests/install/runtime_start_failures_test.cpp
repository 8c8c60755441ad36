/*
 * Checks the small text record that counts failed starts of a runtime: a count line, then a line
 * with the runtime's home. The tests write records through the counting calls or plant them by
 * hand, then compare both the returned count and the file's exact bytes. They cover counting per
 * home, clearing, malformed records and the upper bound. Each test uses its own temporary
 * directory, so no count carries over.
 */
#include "install/RuntimeStartFailures.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "HostileRecord.h"
#include "TempDir.h"
#include "files/LogFile.h"

namespace fwtest {
namespace {

const std::string kHome = "/Applications/Fernwatch.app/Contents/runtime/jre-x64/17.0.2";

// The count is passed as text so that malformed ones such as "02" or "+2" reach the file
// unchanged.
std::string startRecord(const std::string& count, const std::string& home = kHome) {
  return count + "\n" + home + "\n";
}

TEST(RuntimeStartFailures, CountsForOneHomeAndClears) {
  TempDir dir;
  EXPECT_EQ(runtimestart::failures(dir.path(), kHome), 0);
  EXPECT_EQ(runtimestart::recordFailure(dir.path(), kHome), 1);
  EXPECT_EQ(runtimestart::recordFailure(dir.path(), kHome), 2);
  EXPECT_EQ(readFile(dir / "runtime-start-failures"), startRecord("2"));
  // The count belongs to the recorded home: another home reads as 0, and its first failure gives
  // 1, not 3.
  EXPECT_EQ(runtimestart::failures(dir.path(), kHome + "-other"), 0);
  EXPECT_EQ(runtimestart::recordFailure(dir.path(), kHome + "-other"), 1);
  runtimestart::clear(dir.path());
  EXPECT_FALSE(std::filesystem::exists(dir / "runtime-start-failures"));
  // A home with "." components, as a launcher started by such a path
  // computes it, is only compared and still counts.
  std::string dotted = "/Applications/./Fernwatch.app/../Fernwatch.app/Contents/runtime/17";
  runtimestart::setFailures(dir.path(), dotted, 2);
  EXPECT_EQ(runtimestart::failures(dir.path(), dotted), 2);
}

// A record that is not one is set aside and counts as none: it forces no
// repair, and the next failed start of the runtime counts from 1, so that
// the runtime is repaired as after a first failure.
TEST(RuntimeStartFailures, ARecordThatIsNotOneIsSetAsideAndCountsAsNone) {
  std::vector<HostileRecord> rows = commonHostileRecords(startRecord("2"));
  // 2147483647 still fits a 32-bit int, but adding one failure would overflow it, so it has to be
  // refused like the longer number. substr(1) drops the leading slash, which makes the home
  // relative. The NUL is built with a length because a "\0" literal would append nothing.
  rows.insert(
      rows.end(),
      {
          {"a count with letters after it", HostileRecord::Bytes, startRecord("2x")},
          {"a count with leading zeros", HostileRecord::Bytes, startRecord("02")},
          {"a count with a sign", HostileRecord::Bytes, startRecord("+2")},
          {"a count at the end of an int", HostileRecord::Bytes, startRecord("2147483647")},
          {"a count beyond any int", HostileRecord::Bytes, startRecord("99999999999999999999999")},
          {"no home", HostileRecord::Bytes, "2\n"},
          {"cut before the last line end", HostileRecord::Bytes, "2\n" + kHome},
          {"a relative home", HostileRecord::Bytes, startRecord("2", kHome.substr(1))},
          {"a NUL in the home", HostileRecord::Bytes,
           startRecord("2", kHome + std::string(1, '\0'))},
          {"a line more", HostileRecord::Bytes, startRecord("2") + "2\n"},
      });
  for (const HostileRecord& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    HostileRecordPlace place;
    std::string path = dir / "runtime-start-failures";
    place.plant(row, path);
    {
      // The log is closed at the end of this block, before its text is checked.
      LogFile log(dir / "log.txt", false, false);
      EXPECT_EQ(runtimestart::failures(dir.path(), kHome, &log), 0);
    }
    place.expectSetAside(row, path, dir / "log.txt");
    EXPECT_EQ(runtimestart::recordFailure(dir.path(), kHome), 1);
    EXPECT_EQ(readFile(path), startRecord("1"));
  }
}

TEST(RuntimeStartFailures, TheCountStopsGrowingAtItsBound) {
  TempDir dir;
  runtimestart::setFailures(dir.path(), kHome, runtimestart::kMaxCount);
  // One more failure at the bound returns the bound itself, and the next read confirms that the
  // stored count did not move either.
  EXPECT_EQ(runtimestart::recordFailure(dir.path(), kHome), runtimestart::kMaxCount);
  EXPECT_EQ(runtimestart::failures(dir.path(), kHome), runtimestart::kMaxCount);
}

TEST(RuntimeStartFailures, ClearSetsAsideAFolderAtTheRecordsName) {
  TempDir dir;
  // Writing a file below the record's name makes that name a folder with content, which clearing
  // must move aside whole instead of deleting.
  writeFile(dir / "runtime-start-failures/mine", "a user's file");
  runtimestart::clear(dir.path());
  EXPECT_EQ(readFile(dir / "runtime-start-failures.rejected/mine"), "a user's file");
}

}  // namespace
}  // namespace fwtest
