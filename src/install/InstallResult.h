#pragma once

#include <string>

// The outcome of installing one item: where it stopped (phase), why (cause,
// a short text with the system's error where there was one) and the path it
// was working on. A value; copy it freely.
struct InstallResult {
  enum class Phase { Done, Unpack, Verify, Stage, Swap, CleanUp };

  Phase phase = Phase::Done;
  std::string cause;
  std::string path;

  bool ok() const { return phase == Phase::Done; }
  static InstallResult done() { return InstallResult{}; }
  static InstallResult failed(Phase phase, const std::string& cause, const std::string& path) {
    return InstallResult{phase, cause, path};
  }
  // "unpack", "verify", "stage", "swap", "clean-up" or "done".
  const char* phaseName() const;
  // "<phase>: <cause>: <path>", for the log.
  std::string describe() const;
};
