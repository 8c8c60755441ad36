#include "install/FailedUpdates.h"

#include <gtest/gtest.h>

#include "HostileRecord.h"
#include "TempDir.h"
#include "files/LogFile.h"

namespace fwtest {
namespace {

const std::string kManifest = "http://127.0.0.1/launcher.json";

// One start after a history of failures: whether it skips the update.
struct PauseCase {
  const char* name;
  int failures;            // failures of the same kind in a row, one second apart
  bool restartConsumed;    // the restart that followed the last one already ran
  long long secondsLater;  // after the last failure
  bool skips;
};

const PauseCase kCases[] = {
    {"the restart right after a failure", 1, false, 1, true},
    {"a normal start after one failure", 1, true, 1, false},
    {"a normal start after two", 2, true, 1, false},
    {"three in a row, within the first pause", 3, true, 59, true},
    {"three in a row, after the first pause", 3, true, 61, false},
    {"four in a row, within the doubled pause", 4, true, 119, true},
    {"four in a row, after it", 4, true, 121, false},
    {"many in a row, within a day", 40, true, 24 * 3600 - 1, true},
    {"many in a row, after a day", 40, true, 24 * 3600 + 1, false},
};

TEST(FailedUpdates, SkipsTheRestartAndPausesAnUpdateThatKeepsFailing) {
  for (const PauseCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FailedUpdates failures(dir.path());
    const long long start = 1'000'000;
    for (int i = 0; i < c.failures; ++i) {
      failures.recordFailure(kManifest, "Unable to update", start + i);
      std::string reason;
      // Earlier failures have had their restart, or there would be no next failure; the last one
      // has had it only when the case says so.
      if (c.restartConsumed || i + 1 < c.failures) {
        EXPECT_TRUE(failures.skipUpdate(kManifest, start + i, reason));
      }
    }
    // The loop counts from 0, so three failures end at 1,000,002, and 59 seconds later is
    // 1,000,061.
    const long long last = start + c.failures - 1;
    std::string reason;
    EXPECT_EQ(failures.skipUpdate(kManifest, last + c.secondsLater, reason), c.skips);
    EXPECT_EQ(reason.empty(), !c.skips);
  }
}

TEST(FailedUpdates, AnotherCauseOrManifestStartsAfreshAndClearForgets) {
  TempDir dir;
  FailedUpdates failures(dir.path());
  std::string reason;
  for (int i = 0; i < 3; ++i) {
    failures.recordFailure(kManifest, "Unable to update", 100 + i);
    failures.skipUpdate(kManifest, 100 + i, reason);  // the restart
  }
  // The third failure came at 102, so 110 lies 8 seconds into the first pause, which the table
  // ends between 59 and 61.
  EXPECT_TRUE(failures.skipUpdate(kManifest, 110, reason));
  EXPECT_FALSE(failures.skipUpdate("http://127.0.0.1/other.json", 110, reason));
  failures.recordFailure(kManifest, "Unable to download", 111);
  failures.skipUpdate(kManifest, 111, reason);
  EXPECT_FALSE(failures.skipUpdate(kManifest, 112, reason))
      << "a new kind of failure counts from 1";
  failures.clear();
  EXPECT_FALSE(failures.skipUpdate(kManifest, 112, reason));
}

// The record as this program writes it: a restart still to come.
std::string failureRecord(const std::string& count, const std::string& last,
                          const std::string& restart = "1", const std::string& cause = "Unable") {
  return "manifest\t" + kManifest + "\ncause\t" + cause + "\ncount\t" + count + "\nlast\t" + last +
         "\nrestart\t" + restart + "\n";
}

TEST(FailedUpdates, ARecordThatIsNotOneIsSetAsideAndTheUpdateIsTried) {
  std::vector<HostileRecord> rows = commonHostileRecords(failureRecord("3", "1000"));
  std::string valid = failureRecord("3", "1000");
  rows.insert(
      rows.end(),
      {
          {"cut before its last line end", HostileRecord::Bytes, valid.substr(0, valid.size() - 1)},
          {"a key renamed", HostileRecord::Bytes, "address\t" + valid.substr(9)},
          {"the lines in another order", HostileRecord::Bytes,
           "cause\tUnable\nmanifest\t" + kManifest + "\ncount\t3\nlast\t1000\nrestart\t1\n"},
          {"a line more", HostileRecord::Bytes, valid + "extra\t1\n"},
          {"a count with letters after it", HostileRecord::Bytes, failureRecord("3x", "1000")},
          {"a negative count", HostileRecord::Bytes, failureRecord("-3", "1000")},
          {"a count of 0", HostileRecord::Bytes, failureRecord("0", "1000")},
          {"a count beyond an int", HostileRecord::Bytes, failureRecord("99999999999", "1000")},
          {"a time at the end of time", HostileRecord::Bytes,
           failureRecord("40", "9223372036854775807", "0")},
          {"a time with a sign", HostileRecord::Bytes, failureRecord("3", "+1000")},
          {"restart neither 0 nor 1", HostileRecord::Bytes, failureRecord("3", "1000", "yes")},
          {"a NUL in the manifest", HostileRecord::Bytes,
           "manifest\t" + kManifest + std::string(1, '\0') + valid.substr(9 + kManifest.size())},
          {"an escape sequence in the cause", HostileRecord::Bytes,
           failureRecord("3", "1000", "1", "Unable\x1b[2J")},
          {"a carriage return", HostileRecord::Bytes, failureRecord("3", "1000\r")},
      });
  for (const HostileRecord& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    HostileRecordPlace place;
    std::string path = dir / "update-failures";
    place.plant(row, path);
    {
      LogFile log(dir / "log.txt", false, false);
      FailedUpdates failures(dir.path(), &log);
      std::string reason;
      EXPECT_FALSE(failures.skipUpdate(kManifest, 1001, reason)) << reason;
    }
    place.expectSetAside(row, path, dir / "log.txt");
    // Afterwards the record counts afresh.
    FailedUpdates failures(dir.path());
    failures.recordFailure(kManifest, "Unable", 2000);
    EXPECT_EQ(readFile(path), failureRecord("1", "2000"));
  }
}

TEST(FailedUpdates, ARecordWrittenBeforeIsStillRead) {
  // Written by the earlier writer, which kept tabs in a cause as they were.
  TempDir dir;
  writeFile(dir / "update-failures", failureRecord("3", "1000", "0", "Unable\tto update"));
  FailedUpdates failures(dir.path());
  std::string reason;
  EXPECT_TRUE(failures.skipUpdate(kManifest, 1001, reason));
  EXPECT_EQ(reason, "the update failed 3 times in a row (Unable\tto update); trying again in 59 s");
  EXPECT_FALSE(std::filesystem::exists(dir / "update-failures.rejected"));
}

TEST(FailedUpdates, ACauseWithLineBreaksOrEscapesIsWrittenAsOnePlainLine) {
  TempDir dir;
  FailedUpdates failures(dir.path());
  failures.recordFailure(kManifest, "Unable\r\nto\x1b update", 1000);
  std::string reason;
  EXPECT_TRUE(failures.skipUpdate(kManifest, 1000, reason));
  EXPECT_EQ(reason, "the update has just failed (Unable  to  update)");
}

}  // namespace
}  // namespace fwtest
