#pragma once

#include <string>

// The outcome of installing one item: where it stopped (the installer's
// step, and the phase of the operation that failed), why (cause, a short
// text with the system's error where there was one) and the path it was
// working on. A value; copy it freely.
struct InstallResult {
  enum class Phase { Done, Unpack, Verify, Stage, Swap, CleanUp };
  // The steps of install::Installer, in order; Done: none stopped it.
  enum class Step { Stage, Check, Swap, Done };

  Phase phase = Phase::Done;
  std::string cause;
  std::string path;
  // Set by install::Installer; Done in a result made elsewhere.
  Step step = Step::Done;

  bool ok() const { return phase == Phase::Done; }
  static InstallResult done() { return InstallResult{}; }
  static InstallResult failed(Phase phase, const std::string& cause, const std::string& path) {
    return InstallResult{phase, cause, path};
  }
  // "unpack", "verify", "stage", "swap", "clean-up" or "done".
  const char* phaseName() const;
  // "<phase>: <cause>: <path>", for the log.
  std::string describe() const;
  // "stage", "check", "swap" or "done".
  const char* stepName() const;
};
