#pragma once

#include <string>
#include <vector>

#include "install/Disposal.h"
#include "install/InstallResult.h"
#include "platform/PlatformCommon.h"

// The macOS platform: identity of the program and its bundle, message boxes,
// and the installation of a native launcher package into the bundle. The
// space of an installed package's download is given back on a thread of its
// own while the installation goes on; destroying the platform waits for it.
class PlatformOSX : public PlatformCommon {
 public:
  explicit PlatformOSX(LogFile& log);

  std::string getPlatformName() const override;
  std::string getAppDataFolder() override;
  std::string getApplicationExecutableName(const std::vector<std::string>& args) override;
  std::string getApplicationDir(const std::vector<std::string>& args) override;
  bool is64Compatible() override;
  void showMessageBox(std::string text, Settings& settings) override;
  void setRunDir(const std::string& dir) override;
  std::string getOSFriendlyName() override;
  InstallResult unpackUpdater(const File& download, const platform::PackageTarget& target,
                              install::Progress& progress) override;
  std::string getJavaExecutablePath() override;
  bool isWindows() override;
  bool isOSX() override;

 private:
  Disposal mDisposal;
};

// The user's application-support folder followed by "/fernwatch".
std::string getOSXAppFolder();
