#pragma once

#include <chrono>
#include <functional>

namespace osx {

// Runs work once on a thread of its own that is given a processor only when
// one would otherwise idle (the idle scheduling class) and reads the disk
// only when nothing else does (the idle I/O class), with every signal
// blocked so that the process's signals reach its other threads. The thread
// first sleeps for delay in the ordinary classes: a process that ends within
// it is not held up by a thread that must wait for an idle processor to end. The thread
// is detached: nobody waits for it, and it ends with the process however the
// process ends (work may be cut off at any point), so work must own what it
// uses and touch nothing that the process's exit destroys (no log, no
// object of main's). False, with nothing started, when no thread could be
// made. May be called on any thread.
bool startIdleThread(std::function<void()> work,
                     std::chrono::milliseconds delay = std::chrono::milliseconds(0));

// Puts the calling thread back in the ordinary scheduling and I/O classes,
// for a short step that other processes may wait for (holding a lock).
void leaveIdleClass();

}  // namespace osx
