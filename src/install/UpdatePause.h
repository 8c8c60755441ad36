#pragma once

#include <string>

#include "install/Places.h"

class LogFile;

// The launcher's check before it hands over to the updater: true (with a
// log line) when this start should run the installed game without
// updating, because the restart follows a failed update or the manifest's
// update is paused after failing several starts in a row (FailedUpdates in
// the data folder of places, or the mark markFailedUpdate left). Reads the
// clock and takes the mark; the main thread.
bool updatePaused(const install::Places& places, LogFile& log);

// Leaves the mark for the launcher the failed updater restarts: it skips
// the update even when the failure could not be recorded (a full disk).
void markFailedUpdate(const std::string& cause);

// Seconds since the epoch.
long long secondsNow();
