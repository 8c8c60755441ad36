#include "install/RuntimeFullCheck.h"

#include <chrono>
#include <vector>

#include "files/LogFile.h"
#include "files/RecordText.h"
#include "files/RejectedRecord.h"
#include "install/FileTree.h"
#include "install/InstallLock.h"
#include "install/InstallPaths.h"
#include "install/ItemChecks.h"
#include "osx/FileSystem.h"
#include "osx/IdleThread.h"

namespace runtimecheck {
namespace {

osx::FileSystem& fs() { return osx::FileSystem::current(); }

// How long after the game's main class is called the idle check begins.
const std::chrono::milliseconds kIdleCheckDelay(2000);

// A mark is one absolute path and its line end.
const std::size_t kMaxMark = 4096 + 2;

enum class Mark { None, ForHome, ForAnother, NotOne };

// What the data folder's mark says about home; a mark that is not one is
// set aside (logged to log) when log is given.
Mark readMark(const Runtime& runtime, LogFile* log) {
  std::string path = markPath(runtime.dataDir);
  recordtext::Reading reading = recordtext::read(path, kMaxMark);
  if (reading.state == recordtext::Reading::Absent) return Mark::None;
  std::vector<std::string> lines;
  if (reading.state == recordtext::Reading::Read && recordtext::lines(reading.content, 1, lines) &&
      lines.size() == 1 && recordtext::absoluteName(lines[0])) {
    return lines[0] == runtime.home ? Mark::ForHome : Mark::ForAnother;
  }
  if (log) {
    rejectedrecord::reject(
        path, reading.fault.empty() ? "not a mark of a damaged runtime" : reading.fault, log);
  }
  return Mark::NotOne;
}

void removeMark(const Runtime& runtime) { fs().unlink(markPath(runtime.dataDir)); }

}  // namespace

Runtime installed(const install::Places& places) {
  Runtime runtime;
  runtime.dataDir = places.dataDir;
  runtime.libraryPath = places.launchLibrary;
  runtime.home = places.runtimeHome();
  return runtime;
}

std::string markPath(const std::string& dataDir) {
  return installpaths::runtimeDamagedMark(dataDir);
}

std::string memoPath(const std::string& dataDir) {
  return installpaths::runtimeStartSizes(dataDir);
}

InstallResult atStart(const Runtime& runtime, LogFile& log) {
  Mark mark = readMark(runtime, &log);
  if (mark == Mark::ForAnother) {
    removeMark(runtime);
    log << "Removed the mark of a damaged runtime that is no longer installed" << std::endl;
  }
  if (mark == Mark::None || mark == Mark::ForAnother) {
    return itemchecks::startSizes(runtime.home, runtime.libraryPath, memoPath(runtime.dataDir),
                                  &log);
  }
  log << "The last start found the installed runtime damaged; all its files are checked"
      << std::endl;
  InstallResult check = itemchecks::recordedSizes(runtime.home, runtime.libraryPath, &log);
  if (check.ok() && mark == Mark::ForHome) {
    removeMark(runtime);
    log << "The installed runtime is intact; its mark is removed" << std::endl;
  }
  return check;
}

Outcome checkFully(const Runtime& runtime) {
  InstallResult seen = itemchecks::everySizeQuietly(runtime.home, runtime.libraryPath);
  if (seen.ok()) {
    if (fs().linkStatus(markPath(runtime.dataDir)).type == osx::FsInfo::Missing)
      return Outcome::Intact;
    InstallLock lock(installpaths::lock(runtime.dataDir));
    if (lock.acquire(std::chrono::milliseconds(0)) == InstallLock::Outcome::Held &&
        readMark(runtime, nullptr) == Mark::ForHome) {
      removeMark(runtime);
    }
    return Outcome::Intact;
  }
  // What was seen without the lock may be an update's swap half done: only
  // damage seen again while no update can run is marked. Others may wait
  // for the lock, so the step that holds it is short (the damaged entry
  // alone) and not left to idle processors where the system allows that.
  osx::leaveIdleClass();
  InstallLock lock(installpaths::lock(runtime.dataDir));
  if (lock.acquire(std::chrono::milliseconds(0)) != InstallLock::Outcome::Held)
    return Outcome::NotMarked;
  if (fs().linkStatus(installpaths::journal(runtime.dataDir)).type != osx::FsInfo::Missing)
    return Outcome::NotMarked;
  std::string prefix = runtime.home + "/";
  std::string damaged = seen.path.rfind(prefix, 0) == 0 ? seen.path.substr(prefix.size()) : "";
  if (itemchecks::everySizeQuietly(runtime.home, runtime.libraryPath, damaged).ok())
    return Outcome::NotMarked;
  osx::FsWriteResult written = fs().writeAtomically(markPath(runtime.dataDir), runtime.home + "\n");
  return written.ok() ? Outcome::Marked : Outcome::NotMarked;
}

bool checkFullyInBackground(Runtime runtime) {
  if (runtime.home.empty()) return false;
  // Not in the game's first moments, and not in those of a program that ends
  // at once: an idle thread at work can hold up the process's end.
  return osx::startIdleThread([runtime = std::move(runtime)] { checkFully(runtime); },
                              kIdleCheckDelay);
}

}  // namespace runtimecheck
