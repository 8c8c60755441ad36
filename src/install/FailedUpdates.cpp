/*
 * Counts the failures of one update in a row in a small text file and decides from it whether a
 * start tries that update or skips it. Nothing is held in memory between calls: each decision
 * reads the file through read() and parse(), and each change goes back whole through write(). The
 * two sides must agree on line order, keys and limits, since a record that parse() refuses is
 * moved aside and the count starts over.
 */
#include "install/FailedUpdates.h"

#include <algorithm>
#include <vector>

#include "files/RecordText.h"
#include "files/RejectedRecord.h"
#include "install/FileTree.h"
#include "install/InstallPaths.h"

namespace {

// Large enough for two texts of kMaxText bytes (16384 together) with the keys and numbers around
// them, so a record from write() stays below the limit.
const std::size_t kMaxRecord = 64 * 1024;
const std::size_t kMaxText = 8192;
// Far beyond any clock this program runs under (the year 33658).
const std::uint64_t kMaxTime = 999'999'999'999;

// The value of line when it is "key\tvalue"; false otherwise.
bool field(const std::string& line, const char* key, std::string& value) {
  // The tab belongs to the prefix, so "count\t3" gives "3" for the key "count" while "counter\t3"
  // does not match.
  std::string prefix = std::string(key) + "\t";
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  value = line.substr(prefix.size());
  return true;
}

// A text as one plain line: control characters become spaces.
std::string oneLine(std::string text) {
  if (text.size() > kMaxText) text.resize(kMaxText);
  for (char& c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and the letters
    // of UTF-8 text would turn into spaces. A line break left in would add a line and make parse()
    // refuse the record.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return text;
}

}  // namespace

FailedUpdates::FailedUpdates(const std::string& dataDir, LogFile* log)
    : mPath(installpaths::failures(filetree::absolute(dataDir))), mLog(log) {}

std::int64_t FailedUpdates::pauseAfter(int count) {
  if (count < kPauseAfter) return 0;
  std::int64_t pause = kFirstPause;
  // With count 3 the pause is 60 s, with 4 it is 120, with 13 it is 61440; 14 reaches 122880 and
  // is cut to 86400. Stopping at the limit also keeps a huge count from overflowing.
  for (int i = kPauseAfter; i < count && pause < kLongestPause; ++i) pause *= 2;
  return std::min(pause, kLongestPause);
}

void FailedUpdates::recordFailure(const std::string& manifestUrl, const std::string& cause,
                                  std::int64_t now) {
  Record record;
  // Another manifest or another cause starts a new row at 1, as does a record that is absent or
  // refused.
  bool known = read(record) && record.manifest == manifestUrl && record.cause == cause;
  record.count = known ? std::min(record.count + 1, kMaxCount) : 1;
  record.manifest = manifestUrl;
  record.cause = cause;
  record.last = now;
  record.restart = true;
  write(record);
}

bool FailedUpdates::skipUpdate(const std::string& manifestUrl, std::int64_t now,
                               std::string& reason) {
  Record record;
  if (!read(record) || record.manifest != manifestUrl) return false;
  if (record.restart) {
    // The mark is cleared on disk before the answer, so it covers one start; the next one is
    // judged by the pause alone.
    record.restart = false;
    write(record);
    reason = "the update has just failed (" + record.cause + ")";
    return true;
  }
  std::int64_t pause = pauseAfter(record.count);
  // A clock set back to before the last failure ends the pause, which could otherwise last far
  // longer than intended.
  if (now >= record.last && now < record.last + pause) {
    reason = "the update failed " + std::to_string(record.count) + " times in a row (" +
             record.cause + "); trying again in " + std::to_string(record.last + pause - now) +
             " s";
    return true;
  }
  return false;
}

void FailedUpdates::clear() { rejectedrecord::remove(mPath, mLog); }

bool FailedUpdates::read(Record& record) const {
  recordtext::Reading reading = recordtext::read(mPath, kMaxRecord);
  if (reading.state == recordtext::Reading::Absent) return false;
  std::string fault = reading.fault;
  if (reading.state == recordtext::Reading::Read && parse(reading.content, record)) return true;
  rejectedrecord::reject(mPath, fault.empty() ? "not a record of failed updates" : fault, mLog);
  // parse() may have filled some fields before it refused the text; callers get an empty record
  // instead.
  record = Record{};
  return false;
}

// Five lines in the order write() puts them.
bool FailedUpdates::parse(const std::string& text, Record& record) {
  std::vector<std::string> lines;
  if (!recordtext::lines(text, 5, lines) || lines.size() != 5) return false;
  std::string count, last, restart;
  if (!field(lines[0], "manifest", record.manifest) || !field(lines[1], "cause", record.cause) ||
      !field(lines[2], "count", count) || !field(lines[3], "last", last) ||
      !field(lines[4], "restart", restart)) {
    return false;
  }
  std::uint64_t countValue = 0, lastValue = 0;
  // A count of 0 is refused because a record exists only after at least one failure.
  if (record.manifest.empty() || !recordtext::plainText(record.manifest, kMaxText) ||
      !recordtext::plainText(record.cause, kMaxText, true) ||
      !recordtext::decimal(count, kMaxCount, countValue) || countValue == 0 ||
      !recordtext::decimal(last, kMaxTime, lastValue) || (restart != "0" && restart != "1")) {
    return false;
  }
  record.count = static_cast<int>(countValue);
  record.last = static_cast<std::int64_t>(lastValue);
  record.restart = restart == "1";
  return true;
}

void FailedUpdates::write(const Record& record) const {
  std::string text = "manifest\t" + oneLine(record.manifest) + "\ncause\t" + oneLine(record.cause) +
                     "\ncount\t" + std::to_string(record.count) + "\nlast\t" +
                     std::to_string(std::max<std::int64_t>(record.last, 0)) + "\nrestart\t" +
                     (record.restart ? "1" : "0") + "\n";
  filetree::writeDurably(mPath, text);
}
