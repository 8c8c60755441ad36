#pragma once

#include <string>
#include <vector>

#include "files/File.h"

class LogFile;
class Platform;

// The start-up record every part of a run reads: directories, executable and
// launcher jar, installation facts, constants, message texts and the
// argument vector it refers to. Built once per process on the first thread
// and read-only afterwards; never copied.
//
// The argument vector belongs to the caller and must outlive the settings.
// The constructor appends "--nativeLauncherVersion" and the version to it,
// makes every "--workDir" value absolute, and makes the application
// directory the process's current directory. The digests of the executable
// and the jar come from the data folder's "digestcache.txt" when it proves
// them unchanged (DigestCache), and are kept there otherwise.
class Settings {
 public:
  // How the digests of the executable and the jar are kept: Cached by the
  // rules of DigestCache; JustInstalled for the updater's check of what it
  // has itself just installed (DigestCache::trustFreshVersions), so that the
  // launcher it restarts finds them kept.
  enum class Digests { Cached, JustInstalled };

  // log (outliving the constructor's call) takes the line of a digest cache
  // that had to be set aside; the system log when null.
  Settings(Platform* platform, std::vector<std::string>& arguments,
           Digests digests = Digests::Cached, LogFile* log = nullptr);
  ~Settings() = default;

  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  std::string getStartDirPath(std::string& appDir, std::string& errorMessage,
                              const std::vector<std::string>& arguments, Platform* platform);
  std::string getLaucherPath(std::string& appDir, std::string startDir, Platform* platform);
  // True when the start directory is valid; otherwise shows its error in a
  // message box (blocking) and answers false.
  bool checkValidStartDirectory(Platform* platform);
  std::vector<std::string>& getCommandLineArguments() { return commandLineArguments; }
  std::string getStringFromGame(const std::string& text) const;
  static std::string replaceString(std::string text, const std::string& from,
                                   const std::string& to);
  // The first argument that begins with "--" and everything after it.
  std::vector<std::string> getJavaArguments() const;
  // The argument list without the two elements the constructor appended.
  std::vector<std::string> getProcessArguments() const;
  // The arguments to start the application with again after an update, so
  // that it starts as it was started before the hand-over: the argument
  // list without the two elements the constructor appended (the restarted
  // process appends them itself) and without a leading block of
  // handOverLocations (the restarted process finds its own locations).
  std::vector<std::string> getRestartArguments() const;
  // The locations the launcher puts in front of its own arguments when it
  // hands over to the updater: "--nativePath" and the bundle,
  // "--nativeStartupPath" and the bundle's Contents folder,
  // "--nativeExecutable" and the executable.
  // The release stamped into program by fernwatch-publish build
  // (releaseStampOf), or "300-dev" for a program without one. The
  // constructor makes it nativeLauncherVersion for executablePath.
  static std::string releaseOf(const std::string& program);
  static std::vector<std::string> handOverLocations(const std::string& bundlePath,
                                                    const std::string& executable);

  std::string nativeLauncherVersion;
  std::string appDir;
  File executablePath;
  std::string applicationHash;
  std::string javaVersion;
  // The separate updater program of the Windows launcher (relative to the
  // application directory); this macOS launcher hands over to the updater
  // application in its bundle instead and never starts it.
  File nativeUpdaterPath;
  std::string javaLauncherHash;
  // The manifest's address: --manifestUrl, else the built-in one, in the
  // channel the data folder names (entry/Channel.h).
  std::string manifestUrl;
  std::string mainClass;
  File launcherDir;
  File tmpDir;
  File startDir;
  bool x64 = false;
  bool useJdk = false;
  std::string downloadFailedMessage;
  std::string gameLauncherDownloadFailedMessage;
  std::string runtimeDownloadFailedMessage;
  std::string nativeLauncherUpdateFailedMessage;
  // The native package's failure on an installation with no game yet (no
  // launcher jar): nothing starts in its place.
  std::string nativeLauncherDownloadFailedMessage;
  std::string gameLauncherUpdateFailedMessage;
  std::string runtimeUpdateFailedMessage;
  std::string notWritableMessage;
  // An update holds the installation and nothing complete is installed.
  std::string updateRunningMessage;
  std::string startDirErrorMessage;
  File launcherJar;

 private:
  std::vector<std::string>& commandLineArguments;
};

class LogFile;

// Writes the runtime report (twelve labelled lines, then the proxy report).
void printRuntimeInfo(Platform* platform, LogFile& log, Settings& settings);
