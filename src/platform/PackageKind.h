#pragma once

#include <string>
#include <vector>

#include "files/File.h"
#include "files/UnpackResult.h"
#include "install/Disposal.h"
#include "install/Installer.h"
#include "install/Staging.h"
#include "platform/PackageTarget.h"

class LogFile;
class Platform;

namespace platform {

// The package as an install kind, labelled "package". stage takes the
// unpack the download handed on when it proves itself, or else unpacks the
// download (a ZIP archive; what is no whole archive is refused) into the
// package's staging place beside the application directory
// (streamedunpack::packageStaging), checks its entries, disposes of the
// download (its space freed behind, install/Disposal) and moves each
// top-level entry to a staging place of its own beside its final place in
// the bundle (kill points "package-downloaded", "package-unpacked"). check
// completes the staged application directory with the installed content the
// package neither carries nor replaces ("runtime", "game", "launcher.jar",
// "Updater.app" are replaced), makes its programs and runtimes executable,
// checks them and records the runtimes' sizes. Everything is swapped at
// once. settle makes the current directory the (new) application directory
// and the package's runtime runnable, or logs why the installation was kept.
// Platform, disposal and log are borrowed; one installation, one thread.
class PackageKind : public install::Kind {
 public:
  PackageKind(const File& download, PackageTarget target, Platform& platform, Disposal& disposal,
              LogFile& log);

  const char* label() const override { return "package"; }
  InstallResult stage() override;
  InstallResult check() override;
  std::vector<SwapItem> swapItems() const override;
  void settle(const InstallResult& result) override;
  void dispose() override;

 private:
  InstallResult adoptOrUnpack();

  File mDownload;
  PackageTarget mTarget;
  Platform& mPlatform;
  Disposal& mDisposal;
  LogFile& mLog;
  std::string mAppDir;  // absolute
  Staging mPackage;
  std::vector<Staging> mEntries;
  UnpackResult mUnpacked;    // the unpacker's result, when it ran
  bool mIncomplete = false;  // the download was no whole archive
};

}  // namespace platform
