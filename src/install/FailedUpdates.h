#pragma once

#include <cstdint>
#include <string>

class LogFile;

// The record of updates that failed in a row, kept in the data folder
// (installpaths::failures) so that a failed update never keeps the player
// from the installed game and never turns into a loop:
//  - recordFailure: after a failure that is not fatal; the start that
//    follows at once (the restart into the installed game) skips the update;
//  - skipUpdate: the launcher's question at a normal start; a manifest that
//    failed the same way (same manifest, same message) kPauseAfter or more
//    times in a row is tried again only after a pause that doubles with each
//    failure (kFirstPause seconds, at most kLongestPause);
//  - clear: after an update that brought the installation up to date.
// Times are seconds since the epoch, given by the caller. Every failure to
// read or write the record is treated as "no record"; a file at its name
// that is not such a record (see rejectedrecord) is moved aside with a line
// in log (the system log when log is null), and then there is no record: the
// update is tried, which is what a start without failures does. One process
// at a time changes it (the callers hold the installation lock or run
// alone); log, when given, outlives the object.
class FailedUpdates {
 public:
  static constexpr int kPauseAfter = 3;
  static constexpr std::int64_t kFirstPause = 60;
  static constexpr std::int64_t kLongestPause = 24 * 3600;
  // The count stops growing there.
  static constexpr int kMaxCount = 1'000'000;

  explicit FailedUpdates(const std::string& dataDir, LogFile* log = nullptr);

  void recordFailure(const std::string& manifestUrl, const std::string& cause, std::int64_t now);
  // True when this start should run the installed game without updating;
  // reason then says why, for the log. Consumes the mark of a restart.
  bool skipUpdate(const std::string& manifestUrl, std::int64_t now, std::string& reason);
  void clear();
  // The pause after count failures in a row (0 below kPauseAfter).
  static std::int64_t pauseAfter(int count);

 private:
  struct Record {
    std::string manifest;
    std::string cause;
    int count = 0;
    std::int64_t last = 0;
    bool restart = false;
  };
  bool read(Record& record) const;
  static bool parse(const std::string& text, Record& record);
  void write(const Record& record) const;

  std::string mPath;
  LogFile* mLog;
};
