#pragma once

namespace osx {

// A hook for the crash tests, not a feature: when the environment variable
// FERNWATCH_KILL_AT names step (as "step" or "step#n" for its nth pass,
// counted from 1), the process kills itself with SIGKILL there, as a crash
// or a forced quit would, so a test can stop an installation at any step.
// Without the variable (every normal run) it does nothing. Thread-safe.
void fileSystemKillPoint(const char* step);

}  // namespace osx
