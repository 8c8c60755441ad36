/*
 * Turns an installation's outcome into fixed words and a log line.
 */
#include "install/InstallResult.h"

const char* InstallResult::phaseName() const {
  switch (phase) {
    case Phase::Done:
      return "done";
    case Phase::Unpack:
      return "unpack";
    case Phase::Verify:
      return "verify";
    case Phase::Stage:
      return "stage";
    case Phase::Swap:
      return "swap";
    case Phase::CleanUp:
      return "clean-up";
  }
  // Reached only by a value outside the enumeration, as each enumerator returns above.
  return "?";
}

const char* InstallResult::stepName() const {
  switch (step) {
    case Step::Stage:
      return "stage";
    case Step::Check:
      return "check";
    case Step::Swap:
      return "swap";
    case Step::Done:
      return "done";
  }
  return "?";
}

// Names the phase, not the step, for example "verify: jar is empty: /data/launchertmp.jar".
std::string InstallResult::describe() const {
  if (ok()) return "done";
  return std::string(phaseName()) + ": " + cause + ": " + path;
}
