#pragma once

#include "install/Places.h"

class LogFile;
class Platform;
class Settings;

namespace app {

// The second half of the launcher's entry, after start-up has built the
// settings and passed the writeability check. Downloads and reads the
// manifest once, then takes exactly one way:
//  - an update is needed: starts the updater application carried in the
//    own bundle ("Contents/Fernwatch Updater.app") with the own locations
//    and the process arguments argv[1] onward, and returns at once; the
//    manifest this launcher downloaded and accepted is handed on to it
//    (LauncherConfiguration::handOn), which checks it instead of fetching it;
//  - no update is needed, or the manifest is unusable but a jar and a
//    runtime are installed: makes the runtime's programs executable and runs
//    the Java launcher in this process (loadJava), unless the start
//    directory is invalid, which is shown in a message box;
//  - otherwise, and whenever no launcher jar is installed (a fresh
//    installation whose update failed or was paused, a manifest that names
//    nothing to install): shows the settings' download-failure message once
//    (the start directory's message when that is invalid and the manifest
//    was read) and starts nothing.
// Answers the exit code, 0 on every way (a main class without main()
// ends the process with -1 from the Java thread instead).
//
// When a runtime and a jar are installed (and the start directory is usable)
// the Java virtual machine is made on the second thread while this thread
// waits for the manifest (JavaStart); the jar's main class is looked up only
// once the decision is to run it. On the other ways that machine is destroyed
// without having run anything of the jar, and the current directory is put
// back before the updater is started or the message is shown. The recovery
// of an interrupted installation belongs before this call; places are the
// installation's (absolute), and runtimeRepairDue its verdict that the
// installed runtime is damaged: then no machine is made ahead, and the
// native package counts as outdated (it brings the runtime again).
//
// Runs on the first thread; argc and argv are main's own. The platform, the
// settings and the log are borrowed; the manifest's configuration lives in
// this call's frame and is gone when it returns.
int runLaunchDecision(int argc, char** argv, Platform* platform, Settings& settings, LogFile& log,
                      const install::Places& places, bool runtimeRepairDue);

// The start that cannot wait for the installation lock (an updater holds it
// and does not end) but finds a complete installation: runs the installed
// jar as the "no update is needed" way of runLaunchDecision does, without
// reading the manifest. A runtime whose machine cannot be made is only
// logged: the updater that would install it again cannot take the lock.
// Answers the exit code, 0. Same threads and borrowing as runLaunchDecision.
int runInstalledGame(Platform* platform, Settings& settings, LogFile& log,
                     const install::Places& places);

}  // namespace app
