#pragma once

#include <string>
#include <vector>

#include "files/File.h"
#include "install/InstallResult.h"
#include "install/Places.h"
#include "install/Progress.h"
#include "platform/PackageTarget.h"

class Settings;
class Window;

// Everything that differs between operating systems. One object exists per
// process; it is created by the program's entry right after the native log
// and handed to everything else as a raw Platform*. Called from one thread
// at a time; no operation reports failure by exception.
class Platform {
 public:
  virtual ~Platform() = default;

  // Short platform key that selects the manifest's section: "osx".
  virtual std::string getPlatformName() const = 0;
  // Absolute path of the per-user data folder; it need not exist yet.
  virtual std::string getAppDataFolder() = 0;
  // Absolute path of the running native launcher ("--nativeExecutable" wins).
  virtual std::string getApplicationExecutableName(const std::vector<std::string>& args) = 0;
  // The directory the launcher starts from ("--nativeStartupPath" wins).
  virtual std::string getApplicationDir(const std::vector<std::string>& args) = 0;
  virtual bool is64Compatible() = 0;
  // base + "/runtime/" + ("jdk-"|"jre-") + ("x64"|"x32"); need not exist.
  virtual File getJavaDir(bool jdk, bool x64, const std::string& base) = 0;
  // Name of the first installed runtime under ./runtime, "" when none.
  virtual std::string getLatestJava(bool jdk, bool x64, const std::string& base) = 0;
  // Shows text in a modal box; blocks until the user dismisses it.
  virtual void showMessageBox(std::string text, Settings& settings) = 0;
  // Removes leftovers of interrupted runtime installations in the runtime
  // folder of places.
  virtual void clearTmpFiles(const install::Places& places) = 0;
  // Makes dir the process's current directory; failure is ignored.
  virtual void setRunDir(const std::string& dir) = 0;
  // Removes every installed runtime of places' folder whose name is not keep.
  virtual void clearOldJREs(const std::string& keep, const install::Places& places) = 0;
  virtual std::string getOSFriendlyName() = 0;
  // Writes the proxy situation to the log.
  virtual void printProxyInformation() = 0;
  // Unpack operations; failures are only logged.
  virtual void unpackLZMA(const std::string& in, const std::string& out) = 0;
  virtual void unpackZip(const std::string& zip, const std::string& destDir) = 0;
  // Releases the platform's reference to the progress window.
  virtual void closeWindow() = 0;
  // Installs a downloaded native launcher package into the installation
  // target names, reporting to progress; the answer is the installation's
  // result (done() when there is nothing to install on the platform).
  virtual InstallResult unpackUpdater(const File& download, const platform::PackageTarget& target,
                                      install::Progress& progress) = 0;
  // Path, relative to a runtime's home, of the library that starts the VM.
  virtual std::string getJavaExecutablePath() = 0;
  // The system the program runs on. The interface is shared with other
  // systems' launchers; this product is the macOS one: isOSX() is true and
  // isWindows() false in every build, and the code asks them only where
  // the other systems' ways are kept for the interface's sake.
  virtual bool isWindows() = 0;
  virtual bool isOSX() = 0;
};
