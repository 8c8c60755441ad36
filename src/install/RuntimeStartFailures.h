#pragma once

#include <string>

class LogFile;

// The record of an installed runtime whose virtual machine could not be
// made (its files are there, but the machine's library does not load or
// the machine does not start): which runtime home and how many starts in a
// row failed. The start-up recovery has such a runtime installed again a
// bounded number of times; a start that makes the machine clears the record.
// The record lives in the data folder (installpaths::startFailures), is
// written whole (temporary file and rename) and never through a link. All
// functions use osx::FileSystem::current(), may be called on any thread for
// distinct data folders, and report nothing: a record that cannot be read
// counts as none. A file at the record's name that is not such a record (a
// link, a folder, a count that is no plain number up to kMaxCount, a home
// that is no absolute path) is moved aside with a line in log (the
// system log when log is null) and counts as none too: no repair is forced
// by it, and the next failed start counts from 1 again, so that a runtime
// that keeps failing is still repaired.
namespace runtimestart {

// How many repairs a runtime that keeps failing to start is given.
constexpr int kMaxRepairs = 3;
// The count stops growing there.
constexpr int kMaxCount = 1'000'000;

// The failed starts recorded for home in a row (0 when the record names
// another home or there is none).
int failures(const std::string& dataDir, const std::string& home, LogFile* log = nullptr);

// Counts one more failed start of home (starting at 1 when the record named
// another home); answers the new count.
int recordFailure(const std::string& dataDir, const std::string& home, LogFile* log = nullptr);

// Records count failed starts of home.
void setFailures(const std::string& dataDir, const std::string& home, int count);

// Removes the record (nothing happens when there is none).
void clear(const std::string& dataDir, LogFile* log = nullptr);

}  // namespace runtimestart
