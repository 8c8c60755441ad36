#pragma once

#include <memory>
#include <string>

#include "files/LogFile.h"
#include "platform/Platform.h"

// The platform operations that are the same on every system: runtime
// directory naming and lookup, the proxy report, housekeeping and unpacking.
// The log must outlive the platform.
class PlatformCommon : public Platform, public std::enable_shared_from_this<Platform> {
 public:
  explicit PlatformCommon(LogFile& log);
  ~PlatformCommon() override;

  File getJavaDir(bool jdk, bool x64, const std::string& base) override;
  std::string getLatestJava(bool jdk, bool x64, const std::string& base) override;
  void clearTmpFiles(const install::Places& places) override;
  void clearOldJREs(const std::string& keep, const install::Places& places) override;
  void printProxyInformation() override;
  void unpackLZMA(const std::string& in, const std::string& out) override;
  void unpackZip(const std::string& zip, const std::string& destDir) override;
  void closeWindow() override;
  InstallResult unpackUpdater(const File& download, const platform::PackageTarget& target,
                              install::Progress& progress) override;

 protected:
  std::shared_ptr<Window> mWindow;
  LogFile& mLog;
};
