#pragma once

#include <string>

class LogFile;
class Platform;
class Settings;

// The launcher manifest of one run, read into plain strings, with the
// decisions drawn from comparing it with the installed state.
//
// The constructor downloads the manifest from the settings' manifestUrl
// (blocking the calling thread for the whole download) and reads it; it
// never throws: an empty answer or a document that is not a manifest leaves
// valid false and every string "". All data members are written only during
// construction and are public for the update planning to read.
//
// The log, the settings and the platform are borrowed: they must outlive
// the configuration. A configuration is used within one function by one
// thread and is never copied. The decisions read the settings as they are at
// the moment of the call and write their verdicts to the log on every call.
class LauncherConfiguration {
 public:
  LauncherConfiguration(Platform* platform, Settings& settings, LogFile& log);
  // Reads manifestBody as if it had been downloaded: no request is made and
  // no "from" line is logged. For callers that already hold the document.
  LauncherConfiguration(Platform* platform, Settings& settings, LogFile& log,
                        const std::string& manifestBody);
  ~LauncherConfiguration() = default;

  LauncherConfiguration(const LauncherConfiguration&) = delete;
  LauncherConfiguration& operator=(const LauncherConfiguration&) = delete;

  // The running executable's digest differs from appHash.
  bool shouldUpdateNativeLauncher();
  // Not macOS, and runtimeVersion is non-empty and differs from the
  // installed runtime's name.
  bool shouldUpdateJavaRuntime();
  // launcherHash is non-empty and differs from the installed jar's digest.
  bool shouldUpdateJavaLauncher();
  // A launcher jar and a private runtime are both installed. Logs nothing.
  bool canRunWithoutConfig();
  // On a valid configuration: any of the three updates, asked in the order
  // native launcher, runtime, jar, stopping at the first true. On an invalid
  // one: canRunWithoutConfig().
  bool needsUpdate();

  bool valid;
  std::string appHash;
  std::string appLink;
  std::string downloadHash;
  std::string runtimeVersion;
  std::string runtimeUrl;
  std::string runtimeHash;
  std::string launcherUrl;
  std::string launcherLzmaHash;
  std::string launcherHash;
  LogFile& log;
  Settings& settings;
  Platform* platform;

 private:
  std::string download();
  void read(const std::string& body);
};
