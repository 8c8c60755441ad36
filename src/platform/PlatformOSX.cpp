/*
 * Answers the macOS questions about where the program, its bundle and its data lie, and wraps the
 * system's alert and working-directory calls. The executable and application directory come from
 * the command line when it names them, otherwise from the system. The methods here keep no state
 * of their own, but setRunDir() changes the working directory of the whole process, and with it
 * the meaning of every relative path.
 */
#include "platform/PlatformOSX.h"

#include "files/StringUtilities.h"
#include "osx/Alert.h"
#include "osx/Bundle.h"
#include "osx/FileManager.h"
#include "osx/PathString.h"
#include "osx/ProcessInfo.h"
#include "osx/SearchPath.h"
#include "osx/SystemLog.h"

std::string getOSXAppFolder() {
  std::string support = osx::PathString::expandingTildeInPath(osx::applicationSupportDirectory());
  return support + "/fernwatch";
}

PlatformOSX::PlatformOSX(LogFile& log) : PlatformCommon(log) {}

std::string PlatformOSX::getPlatformName() const { return "osx"; }

std::string PlatformOSX::getAppDataFolder() { return getOSXAppFolder(); }

// A path given on the command line is returned as it stands, without being resolved.
std::string PlatformOSX::getApplicationExecutableName(const std::vector<std::string>& args) {
  if (const std::string* value = StringUtilities::optionValue(args, "--nativeExecutable")) {
    osx::NSLog("Found executable path: %s", value->c_str());
    return *value;
  }
  char path[4096];
  uint32_t size = sizeof(path);
  // Failure is not reported separately: the caller receives this text in place of a path.
  if (osx::getExecutablePath(path, &size) != 0) return "This is an invalid path!";
  bool ok = false;
  std::string resolved = osx::PathString::resolvingPath(path, ok);
  // An unresolvable path is still usable, so the unresolved one is returned.
  if (!ok) resolved = path;
  // The last number is the buffer's size, not the path's length.
  osx::NSLog("Claimed it found a path: %s (%s) %d", path, resolved.c_str(), 4096);
  return resolved;
}

// Without the option, a bundle at "/Applications/X.app" gives "/Applications/X.app/Contents".
std::string PlatformOSX::getApplicationDir(const std::vector<std::string>& args) {
  if (const std::string* value = StringUtilities::optionValue(args, "--nativeStartupPath"))
    return *value;
  return osx::Bundle::mainBundlePath() + "/Contents";
}

bool PlatformOSX::is64Compatible() { return true; }

void PlatformOSX::showMessageBox(std::string text, Settings& /*settings*/) {
  osx::Alert alert;
  alert.addButtonWithTitle("OK");
  alert.setMessageText("Fernwatch updater");
  alert.setInformativeText(text);
  alert.setAlertStyle(osx::Alert::Warning);
  alert.runModal();
}

void PlatformOSX::setRunDir(const std::string& dir) {
  osx::FileManager::defaultManager().changeCurrentDirectoryPath(dir);
}

std::string PlatformOSX::getOSFriendlyName() {
  return "OSX " + osx::ProcessInfo::operatingSystemVersionString();
}

// Relative to a runtime's home directory; unpackUpdater() passes it on for the check of each
// staged runtime.
std::string PlatformOSX::getJavaExecutablePath() { return "lib/jli/libjli.dylib"; }

bool PlatformOSX::isWindows() { return false; }

bool PlatformOSX::isOSX() { return true; }
