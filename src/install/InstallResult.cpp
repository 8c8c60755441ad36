/*
 * Turns a result's phase into a fixed word and puts it before the cause and path for the log.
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
  // Reached only by a value outside the enumeration, as each phase returns above.
  return "?";
}

std::string InstallResult::describe() const {
  if (ok()) return "done";
  return std::string(phaseName()) + ": " + cause + ": " + path;
}
