#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "files/LogFile.h"

// The log of one run of a program. The log the run before left at path is
// kept as previousPath (replacing the one kept before it, so that a program
// leaves at most two logs), then a fresh log is opened at path (truncated,
// see LogFile) whose first line, after the byte-order mark, says what runs
// and when: "<title>, run started 2027-01-03 11:21:34 UTC".
//
// A log that cannot be kept (none yet, a read-only folder) is simply
// replaced; the new log opens as LogFile opens. The caller owns the result.
// Call before the program's other threads write near the log.
std::unique_ptr<LogFile> openRunLog(const std::string& path, const std::string& previousPath,
                                    const std::string& title);

// The first line of a run's log for a start at time.
std::string runLogHeader(const std::string& title, std::chrono::system_clock::time_point time);
