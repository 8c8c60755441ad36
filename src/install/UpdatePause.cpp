#include "install/UpdatePause.h"

#include <chrono>
#include <string>

#include "files/LogFile.h"
#include "install/FailedUpdates.h"
#include "osx/ProcessMark.h"

// Wall clock time, so that values taken in different runs can be compared.
long long secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const char* const kFailedUpdateMark = "FERNWATCH_UPDATE_FAILED";

// The cause must not be empty, because updatePaused() takes an empty mark for none.
void markFailedUpdate(const std::string& cause) { osx::setProcessMark(kFailedUpdateMark, cause); }

bool updatePaused(const install::Places& places, LogFile& log) {
  std::string reason;
  std::string marked = osx::takeProcessMark(kFailedUpdateMark);
  if (!marked.empty()) {
    // Restarted by an updater that failed: a full disk may have kept it
    // from recording that, so the mark it passed on decides.
    FailedUpdates(places.dataDir, &log).skipUpdate(places.manifestUrl, 0, reason);
    log << "Starting the installed game without updating: the update has just failed (" << marked
        << ")" << std::endl;
    return true;
  }
  FailedUpdates failures(places.dataDir, &log);
  if (!failures.skipUpdate(places.manifestUrl, secondsNow(), reason)) return false;
  log << "Starting the installed game without updating: " << reason << std::endl;
  return true;
}
