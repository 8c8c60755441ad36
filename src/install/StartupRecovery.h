#pragma once

#include <chrono>

#include "install/Places.h"

class InstallLock;
class LogFile;

namespace install {

// What the recovery at a start found.
struct RecoveryAtStart {
  // False when the lock could not be taken within the wait (another
  // updater is working): nothing was touched.
  bool lockTaken = true;
  // The installed runtime is damaged, or its machine failed to start at the
  // last starts: the update that follows installs it again (on macOS, where
  // the runtime comes with the native package, the package counts as
  // outdated), and no machine is made from it first.
  bool runtimeRepairDue = false;
};

}  // namespace install

// What every start does before it looks at the manifest, holding lock
// (installpaths::lock in the data folder, taken here within wait), for the
// installation at places: replaces a runtime folder that is a link by an
// empty real folder (the link's target untouched), finishes a swap a kill
// left half done (install/Swap, acting only inside
// install/InstallRoots::of(places); a journal it refuses is kept as
// "install-journal.rejected" and the start goes on), removes the staging
// folders, downloads and unpacker staging folders (".fernwatch-unzip...",
// in the installation's folders and runtime homes, only inside those roots
// and the download folder, links never followed) such a kill left (not at
// a start that refused the journal), and checks the installed runtime
// cheaply (its launch library and the recorded sizes of its start files,
// of every file when the check after the last start found it damaged, see
// install/RuntimeFullCheck, and whether its virtual machine failed to
// start at the last starts, see install/RuntimeStartFailures). A damaged
// runtime is logged and comes back as runtimeRepairDue; nothing of the
// caller's is changed.
//
// lockTaken is false, touching nothing, when the lock could not be taken
// within wait; the recovery is skipped, with nothing done but a log line,
// when the lock file cannot be used at all. The caller keeps the lock as
// long as it needs it. Runs on the calling thread; all failures are logged.
install::RecoveryAtStart recoverAtStart(const install::Places& places, LogFile& log,
                                        InstallLock& lock, std::chrono::milliseconds wait);

// What the launcher does after its recovery (recoverInstallationAtLaunch).
enum class LaunchRecovery {
  Proceed,         // read the manifest and decide as usual
  End,             // end this process: another one takes over
  StartInstalled,  // run the installed game without reading the manifest
  UpdateRunning,   // tell the player an update is running, start nothing
};

// The launcher's call: recoverAtStart with a lock of its own that is
// released before returning, waiting at most 10 s (an updater that
// restarts the launcher releases it at once). When an updater holds it all
// that time (stopped, hung or just slow): StartInstalled, with the log line
// "An update of this installation is running and does not end; starting the
// installed game without updating", when a runtime and a launcher jar are
// installed and no swap is in progress (no install-journal); UpdateRunning,
// with the log line "An update of this installation is running; not
// starting another one", otherwise. End when another start held the lock
// and let go within the wait without leaving a swap to finish (that start
// updates or starts the game: two starts at once make one game), and when
// the recovery finished a swap that replaced this very program (a package
// swap a kill interrupted): the new program was started with the same
// arguments and takes over. Proceed otherwise.
// A launcher the updater started (marked kRestartedByUpdater in the
// environment the updater passes on) skips all of this (Proceed): the
// updater has just recovered and checked the installation and is only
// ending.
namespace install {
struct RecoveryAtLaunch {
  LaunchRecovery next = LaunchRecovery::Proceed;
  bool runtimeRepairDue = false;  // as RecoveryAtStart's
};
}  // namespace install
install::RecoveryAtLaunch recoverInstallationAtLaunch(const install::Places& places, LogFile& log);

// The environment mark an updater leaves for the launcher it restarts.
extern const char* const kRestartedByUpdater;
