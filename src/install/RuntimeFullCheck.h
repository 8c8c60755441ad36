#pragma once

#include <string>

#include "install/InstallResult.h"
#include "install/Places.h"

class LogFile;

// The runtime check split between the start and the time after it. Every
// start (under the installation lock) looks at the files without which the
// machine cannot be made or load its classes (itemchecks::startSizes), at a
// cost that does not grow with the runtime's file count (the start files'
// recorded sizes are kept in the memo "runtime-start-sizes" in the data
// folder, so that the record itself is read once after each install); 2 s
// after the game's main class was called, an idle thread compares every file
// of the size record (itemchecks::recordedSizes). Damage it finds is left in
// the data folder as the mark "runtime-damaged" (the runtime home, one line, written
// whole through a temporary file), and the next start, finding the mark for
// its runtime, makes the full check itself: a damaged runtime is then
// installed again as if the start had found it, an intact one has its mark
// removed. A mark for another runtime home is out of date and removed; a
// file at the mark's name that is not one is set aside with a line in the
// log and the start makes the full check.
//
// The idle check never changes anything while an update may: what it finds
// without the lock it confirms under the installation lock, taken without
// waiting (an updater or a start that holds it is itself changing or
// checking the installation, and the idle check gives up), with no swap
// journal present, by checking again before it writes the mark.
namespace runtimecheck {

// What the checks need, as absolute paths taken while the current directory
// is the run directory.
struct Runtime {
  std::string dataDir;      // the data folder (the mark and the lock live there)
  std::string home;         // the runtime home
  std::string libraryPath;  // the launch library, relative to home
};

// The installed runtime at places (home empty when none is installed).
Runtime installed(const install::Places& places);

// The mark's path in dataDir.
std::string markPath(const std::string& dataDir);
// The memo of the start files' recorded sizes in dataDir
// (itemchecks::startSizes).
std::string memoPath(const std::string& dataDir);

// The start's check, called with the installation lock held: the start
// files' sizes, or every file's when a mark asks for it (see above). Logs
// what it does with a mark; answers the damage found.
InstallResult atStart(const Runtime& runtime, LogFile& log);

// What the full check after the start did.
enum class Outcome {
  Intact,     // every recorded size matches (a mark for the home is removed)
  Marked,     // damage was confirmed under the lock and the mark written
  NotMarked,  // damage was seen, but the lock was busy, a swap is in
              // progress, it was gone when checked again, or the mark could
              // not be written
};

// The full check on the calling thread, without a log.
Outcome checkFully(const Runtime& runtime);

// checkFully on an idle thread (osx::startIdleThread) that begins 2 s after
// the call and ends with the process; false when no thread could be made
// (nothing is checked then).
bool checkFullyInBackground(Runtime runtime);

}  // namespace runtimecheck
