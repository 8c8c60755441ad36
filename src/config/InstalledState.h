#pragma once

#include <chrono>
#include <string>

#include "config/ReleaseRollout.h"

class LogFile;
class Platform;
class Settings;

namespace config {

// The texts of the failure messages the update can show (the settings').
struct FailureTexts {
  std::string downloadFailed;
  std::string nativeLauncherDownloadFailed;
  std::string nativeLauncherUpdateFailed;
  std::string runtimeDownloadFailed;
  std::string runtimeUpdateFailed;
  std::string gameLauncherDownloadFailed;
  std::string gameLauncherUpdateFailed;
};

// What is installed, as the update planning compares it with the manifest,
// and where the update's files go. A plain value; building it (installedState)
// is the one place that reads the settings and the platform for the
// planning.
struct InstalledState {
  bool isOSX = true;
  // The running native launcher's digest; "" when none is known or the
  // installed package must be installed again.
  std::string applicationHash;
  // The installed runtime's name; "" for none.
  std::string runtimeVersion;
  // The installed launcher jar's digest; "" for none.
  std::string jarHash;
  // Folders and files, absolute (install::Places).
  std::string tmpDir;
  std::string launcherDir;
  std::string launcherJar;
  // Where runtimes are installed (the platform's Java folder in the
  // application directory).
  std::string javaDir;
  // The staging place of the native launcher package: its final path and
  // the folder it is built in.
  std::string packageStaging;
  std::string packageStaged;
  // The application directory (absolute).
  std::string appDir;
  FailureTexts texts;
  // The installation's rollout share (0-99) and the time of the planning,
  // read only for a manifest with a rollout (readRolloutPlace).
  int rolloutShare = 0;
  std::chrono::sys_seconds now{};

  // A launcher jar and a runtime are installed: the game can start without
  // a manifest.
  bool canRunWithoutManifest() const { return !jarHash.empty() && !runtimeVersion.empty(); }
};

// The installed state of settings on platform. With runtimeRepairDue (the
// start-up recovery found the runtime damaged) the runtime counts as not
// installed so that the update installs it again: on macOS, where it comes
// with the native package, the package's digest counts as unknown instead.
// Reads the settings and asks the platform its Java folder; changes nothing.
InstalledState installedState(const Settings& settings, Platform& platform, bool runtimeRepairDue);

// When rollout is present: fills installed's rollout share (read from the
// data folder dataDir, and drawn and kept there when there is none or it is
// rejected, install::rolloutShare, lines to log) and the current UTC time.
// Without a rollout, changes nothing.
void readRolloutPlace(InstalledState& installed, const RolloutValues& rollout,
                      const std::string& dataDir, LogFile* log);

}  // namespace config
