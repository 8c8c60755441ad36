#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "install/Installer.h"
#include "install/Staging.h"

class File;
class LogFile;

namespace install {

// What the installation of a downloaded Java runtime needs: the archive's
// base path (the download is archive + ".lzma", unpacked to archive +
// ".zip"), the runtime directory it goes to, the platform's launch library
// relative to a runtime home, how the platform makes a home's programs
// executable, and the flag a close request sets (may be null). A value.
struct RuntimeItem {
  std::string archive;
  std::string runtimeDir;
  std::string libraryPath;
  std::function<void(const File& home)> makeExecutable;
  const std::atomic<bool>* stop = nullptr;
};

// The runtime as an install kind, labelled "runtime": stage unpacks
// "<archive>.lzma" to "<archive>.zip" and that into the staging folder
// beside the runtime directory (install/Staging), both packed files removed
// (kill points "runtime-downloaded", "runtime-unpacked-lzma",
// "runtime-unpacked"); check requires the launch library (an archive that
// was missing, corrupt or cut short gives none), makes the programs
// executable and records the file sizes, and refuses the swap ("closed by
// the user") once the stop flag is set. Nothing installed is touched before
// the swap. The log is borrowed; one installation, one thread.
class RuntimeKind : public Kind {
 public:
  RuntimeKind(RuntimeItem item, LogFile& log);

  const char* label() const override { return "runtime"; }
  InstallResult stage() override;
  InstallResult check() override;
  std::vector<SwapItem> swapItems() const override { return {mStaging.swapItem()}; }
  void dispose() override { mStaging.discard(); }

 private:
  RuntimeItem mItem;
  Staging mStaging;
  LogFile& mLog;
};

}  // namespace install
