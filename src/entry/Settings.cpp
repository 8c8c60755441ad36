#include "entry/Settings.h"

#include <algorithm>

#include "entry/Channel.h"
#include "entry/DigestCache.h"
#include "files/ReleaseStamp.h"
#include "files/StringUtilities.h"
#include "install/InstallPaths.h"
#include "platform/Platform.h"

namespace {

const char* const kGameName = "Fernwatch";
// The version of a program without a release stamp: a build of its own
// (also the initial nativeLauncherVersion, which the publish tool reads).
const char* const kDevelopmentVersion = "300-dev";

// The two elements the constructor appends to the process arguments. An
// option that is the last process argument has no value: the appended
// elements are never taken as one.
const size_t kAppended = 2;

// 5 elements give 3. The test keeps a shorter list from wrapping round: 1 - 2 in size_t would be a
// huge count.
size_t processArgumentCount(const std::vector<std::string>& args) {
  return args.size() < kAppended ? 0 : args.size() - kAppended;
}

// Rewrites every "--workDir" value to its absolute form; the last
// "--tmpDir" value wins. An option without a value is ignored.
void readOptions(std::vector<std::string>& args, File& tmpDir) {
  // The value must itself be a process argument: for {"app", "--workDir"} plus the two appended
  // elements the count is 2, so at i = 1 the test 2 < 2 fails and nothing is rewritten.
  for (size_t i = 0; i + 1 < processArgumentCount(args); ++i) {
    if (args[i] == "--workDir") {
      args[i + 1] = File(args[i + 1]).createDirectoryAndGetFullPath();
    } else if (args[i] == "--tmpDir") {
      tmpDir = File(args[i + 1]);
    }
  }
}

// The value of the first occurrence of option; fallback when it is absent
// or the last argument.
std::string firstValue(const std::vector<std::string>& args, const std::string& option,
                       const std::string& fallback) {
  const std::string* value = StringUtilities::optionValue(args, option, processArgumentCount(args));
  return value ? *value : fallback;
}

// The process arguments without the appended elements, for the platform's
// option lookups.
std::vector<std::string> processArguments(const std::vector<std::string>& args) {
  return std::vector<std::string>(args.begin(), args.begin() + processArgumentCount(args));
}

// The digests kept between runs live in the data folder; without one (not
// made yet, or none given) nothing is kept.
std::string digestCachePath(Platform* platform) {
  File folder(platform->getAppDataFolder());
  if (folder.getPath().empty() || !folder.isDirectory()) return "";
  return installpaths::digestCache(folder.getPath());
}

}  // namespace

Settings::Settings(Platform* platform, std::vector<std::string>& arguments, Digests kept,
                   LogFile* log)
    : nativeLauncherVersion("300-dev"),
      executablePath(platform->getApplicationExecutableName(arguments)),
      nativeUpdaterPath("tools/NativeUpdater.exe"),
      launcherDir("."),
      tmpDir("."),
      startDir("."),
      useJdk(false),
      launcherJar("."),
      commandLineArguments(arguments) {
  nativeLauncherVersion = releaseOf(executablePath.getPath());
  arguments.push_back("--nativeLauncherVersion");
  arguments.push_back(nativeLauncherVersion);
  readOptions(arguments, tmpDir);
  appDir = platform->getApplicationDir(processArguments(arguments));
  platform->setRunDir(appDir);
  startDir = File(getStartDirPath(appDir, startDirErrorMessage, arguments, platform));
  launcherDir = File(getLaucherPath(appDir, startDir.getPath(), platform));
  if (tmpDir.getPath() == ".") {
    tmpDir = launcherDir;
  } else if (!tmpDir.exist()) {
    tmpDir.mkDirs();
  }
  launcherJar = File(launcherDir, "launcher.jar");
  DigestCache digests(digestCachePath(platform), nullptr, log);
  if (kept == Digests::JustInstalled) digests.trustFreshVersions();
  applicationHash = digests.digestOf(executablePath);
  x64 = platform->is64Compatible();
  javaVersion = platform->getLatestJava(false, x64, "");
  // The channel chosen in the data folder reads its manifest beside the
  // default one.
  manifestUrl =
      entry::channelManifestUrl(firstValue(arguments, "--manifestUrl", FERNWATCH_MANIFEST_URL),
                                entry::readChannel(platform->getAppDataFolder(), log));
  mainClass = "net.fernwatch.launcher.Main";
  javaLauncherHash = digests.digestOf(launcherJar);
  digests.save();
  downloadFailedMessage = getStringFromGame("Unable to download <game>. Please try again later.");
  // What a player reads when an update fails: what could not be done, in
  // the player's words, and what happens next; the log has the cause. Each
  // item has its own text, since repeated failures are counted by text.
  gameLauncherDownloadFailedMessage = getStringFromGame(
      "<game> could not be installed: the game files could not be downloaded. Please try again "
      "later.");
  runtimeDownloadFailedMessage = getStringFromGame(
      "<game> could not be installed: Java, which the game needs, could not be downloaded. Please "
      "try again later.");
  nativeLauncherDownloadFailedMessage = getStringFromGame(
      "<game> could not be installed: the <game> app could not be downloaded. Please try again "
      "later.");
  nativeLauncherUpdateFailedMessage = getStringFromGame(
      "<game> could not be updated: the new <game> app could not be installed. The installed "
      "version will start instead.");
  gameLauncherUpdateFailedMessage = getStringFromGame(
      "<game> could not be updated: the new game files could not be installed. The installed "
      "version will start instead.");
  runtimeUpdateFailedMessage = getStringFromGame(
      "<game> could not be updated: the new version of Java could not be installed. The "
      "installed version will start instead.");
  notWritableMessage = getStringFromGame(
      "Unable to start <game>, if you are running from a dmg, please drag to Applications and "
      "try again");
  updateRunningMessage = getStringFromGame(
      "An update of <game> is running. Please start <game> again when it has finished.");
}

// On failure the path is "" and errorMessage is set; checkValidStartDirectory() goes by the
// message, not by the path.
std::string Settings::getStartDirPath(std::string& appDir, std::string& errorMessage,
                                      const std::vector<std::string>& arguments,
                                      Platform* platform) {
  std::string fallback = platform->isOSX() ? platform->getAppDataFolder() : appDir;
  const std::string* found =
      StringUtilities::optionValue(arguments, "--workDir", processArgumentCount(arguments));
  if (!found) return fallback;
  const std::string& value = *found;
  if (!File(value).isFile() && File(value).mkDirs()) return value;
  errorMessage = std::string("Cannot start ") + kGameName + " in \"" + value +
                 "\": the specified path is not a valid directory.";
  return "";
}

std::string Settings::getLaucherPath(std::string& appDir, std::string startDir,
                                     Platform* platform) {
  if (platform->isOSX()) return startDir;
  return appDir + "/game";
}

bool Settings::checkValidStartDirectory(Platform* platform) {
  if (startDirErrorMessage.empty()) return true;
  platform->showMessageBox(startDirErrorMessage, *this);
  return false;
}

std::string Settings::getStringFromGame(const std::string& text) const {
  std::string copy = text;
  return replaceString(copy, "<game>", kGameName);
}

// The search goes on behind each inserted text, so a to that contains from is not replaced again.
// from must not be empty: it would match at every position and the loop would not end.
std::string Settings::replaceString(std::string text, const std::string& from,
                                    const std::string& to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

std::string Settings::releaseOf(const std::string& program) {
  std::string stamp = releaseStampOf(program);
  return stamp.empty() ? kDevelopmentVersion : stamp;
}

// Option names sit at even positions and values at odd ones; getRestartArguments() relies on that
// and on the order.
std::vector<std::string> Settings::handOverLocations(const std::string& bundlePath,
                                                     const std::string& executable) {
  return {"--nativePath",           bundlePath,           "--nativeStartupPath",
          bundlePath + "/Contents", "--nativeExecutable", executable};
}

std::vector<std::string> Settings::getProcessArguments() const {
  return processArguments(commandLineArguments);
}

std::vector<std::string> Settings::getRestartArguments() const {
  std::vector<std::string> args = getProcessArguments();
  const std::vector<std::string> shape = handOverLocations("", "");
  // More than 6 elements means args[0] to args[6] exist, which covers the comparisons and the
  // erase.
  bool handedOver = args.size() > shape.size();
  for (size_t i = 0; handedOver && i < shape.size(); i += 2) {
    handedOver = args[i + 1] == shape[i];
  }
  // "app", the six elements, "--workDir" and "x" make 9 and shrink to "app", "--workDir", "x"; if
  // one option name differs, the list stays whole.
  if (handedOver) args.erase(args.begin() + 1, args.begin() + 1 + shape.size());
  return args;
}

std::vector<std::string> Settings::getJavaArguments() const {
  const auto& args = commandLineArguments;
  // Drops what stands before the first "--" argument, such as the program name; when there is
  // none, the result is empty.
  auto first = std::find_if(args.begin(), args.end(),
                            [](const std::string& a) { return a.rfind("--", 0) == 0; });
  return std::vector<std::string>(first, args.end());
}
