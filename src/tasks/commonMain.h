#pragma once

#include <string>
#include <vector>

class LogFile;
class Platform;
class Window;
namespace tasks {
class PlanningTaskMaker;
}

// The entry of the update engine, for a program that has created the
// platform, a concrete progress window and the native log. It builds the
// settings from args (which they may change in place), writes the runtime
// report, stops when the start directory is invalid (after its message box),
// takes the installation lock (waiting up to 30 s for another updater, then
// stopping with a log line and touching nothing), finishes or clears what
// an interrupted installation left (recoverAtStart), clears leftovers of
// interrupted installations (when another updater held the lock and ended
// within the wait, the settings are then built again from args as given,
// since the installation may have changed, without the recovery's verdict
// on the runtime, and a plan that finds nothing outdated ends without
// restarting the game, which the other updater's restart starts: see
// tasks::PlanningStart::endWhenCurrent), and then either wipes the
// installation ("--clean" among args, exactly) or runs the update chain
// (planned by the one task planning makes, given the start values) and ends
// with closeWindow().
//
// platform and window must be valid and outlive the call; they, the log,
// planning and args stay the caller's. Runs the whole chain on the calling thread and
// returns when it has ended; the outcome shows only in the log, the message
// boxes and the installed data.
void commonMain(Platform* platform, Window* window, LogFile& log, std::vector<std::string>& args,
                const tasks::PlanningTaskMaker& planning);

// Removes "game", "runtime", "tools", "nativelog.txt" and "launcherLog.txt"
// below the current directory, whole trees included, and says on standard
// output what it removed ("Removed <path>", "Could not remove <path>"), or
// "Nothing to remove in <folder>". Missing entries are passed over; nothing
// is logged. platform is not used.
void clean(Platform* platform);
