#pragma once

class File;
class LogFile;
class Platform;
class Settings;

// Starts the Java launcher inside this process: loads the runtime's launch
// library, creates a Java virtual machine on a second thread with the
// settings' launcher jar as class path and the start directory as current
// directory, and calls the settings' main class's static main(String[])
// with the settings' Java arguments. Meanwhile the calling thread runs its
// run loop until the second thread stops it.
//
// Must be called on the first thread. Returns after Java has finished and
// the virtual machine has been destroyed, or after a failure, which is only
// written to the log (nothing is shown). A main class without a static
// main(String[]) ends the whole process with exit code -1. The process's
// current directory is the start directory afterwards.
//
// library, javaHome, log and settings are only read by the second thread
// while the calling thread waits; platform is not used. The two steps of
// this start, for a machine made ahead of the launch decision, are
// JavaStart's.
void loadJava(File& library, File& javaHome, LogFile& log, Settings& settings, Platform* platform);

// The perform callback of the run-loop source that keeps the run loop
// running; the source is never signalled, and the callback does nothing.
void dummyCallback(void* info);
