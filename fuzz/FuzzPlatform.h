#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "entry/Settings.h"
#include "files/File.h"
#include "platform/Platform.h"

namespace fwfuzz {

// A Platform for the fuzz programs: its questions answer the public fields,
// its actions touch nothing (no current directory change, no unpacking, no
// box) and, unlike the tests' recording platform, remember nothing, so that
// millions of runs keep memory flat. Used by one thread.
class FuzzPlatform : public Platform {
 public:
  std::string platformName = "osx";
  std::string appDataFolder;
  std::string executable;
  std::string appDir;
  std::string latestJava;
  bool x64 = true;
  bool osx = true;

  std::string getPlatformName() const override { return platformName; }
  std::string getAppDataFolder() override { return appDataFolder; }
  std::string getApplicationExecutableName(const std::vector<std::string>&) override {
    return executable;
  }
  std::string getApplicationDir(const std::vector<std::string>&) override { return appDir; }
  bool is64Compatible() override { return x64; }
  File getJavaDir(bool jdk, bool x64Dir, const std::string& base) override {
    std::string name = std::string(jdk ? "jdk-" : "jre-") + (x64Dir ? "x64" : "x32");
    return File((base.empty() ? std::string(".") : base) + "/runtime/" + name);
  }
  std::string getLatestJava(bool, bool, const std::string&) override { return latestJava; }
  void showMessageBox(std::string, Settings&) override {}
  void clearTmpFiles(const install::Places&) override {}
  void setRunDir(const std::string&) override {}
  void clearOldJREs(const std::string&, const install::Places&) override {}
  std::string getOSFriendlyName() override { return "Fuzz OS 1.0"; }
  void printProxyInformation() override {}
  void unpackLZMA(const std::string&, const std::string&) override {}
  void unpackZip(const std::string&, const std::string&) override {}
  void closeWindow() override {}
  InstallResult unpackUpdater(const File&, const platform::PackageTarget&,
                              install::Progress&) override {
    return InstallResult::done();
  }
  std::string getJavaExecutablePath() override { return "lib/jli/libjli.dylib"; }
  bool isWindows() override { return false; }
  bool isOSX() override { return osx; }
};

// A launcher's platform and settings in the process's private root (see
// FuzzSupport.h), and the path of its log there: for the programs that read
// a manifest as a start does. Made once per process; one thread.
struct LauncherWorld {
  LauncherWorld() {
    const std::string& root = processRoot();
    platform.appDataFolder = root;
    platform.appDir = root;
    platform.executable = root + "/launcher";
    arguments = {root + "/launcher"};
    settings = std::make_unique<Settings>(&platform, arguments);
    logPath = root + "/nativelog.txt";
  }
  FuzzPlatform platform;
  std::vector<std::string> arguments;
  std::unique_ptr<Settings> settings;
  std::string logPath;
};

}  // namespace fwfuzz
