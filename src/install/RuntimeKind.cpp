#include "install/RuntimeKind.h"

#include <string>
#include <utility>

#include "files/File.h"
#include "files/UnpackLimits.h"
#include "install/ArchiveCheck.h"
#include "install/ItemChecks.h"
#include "install/ItemUnpack.h"
#include "osx/FileSystemKillPoint.h"

namespace install {

RuntimeKind::RuntimeKind(RuntimeItem item, LogFile& log)
    : mItem(std::move(item)), mStaging(mItem.runtimeDir), mLog(log) {}

// "<archive>.lzma" unpacked to "<archive>.zip", that unpacked into the
// staging folder and its entries checked; the packed files are gone after.
InstallResult RuntimeKind::stage() {
  File lzma(mItem.archive + ".lzma");
  File zip(mItem.archive + ".zip");
  osx::fileSystemKillPoint("runtime-downloaded");
  InstallResult result = itemunpack::lzma(lzma.getPath(), zip.getPath(), UnpackLimits{}, mLog);
  lzma.remove();
  osx::fileSystemKillPoint("runtime-unpacked-lzma");
  if (result.ok()) result = mStaging.prepare();
  if (result.ok())
    result = itemunpack::zip(zip.getPath(), mStaging.stagedPath(), UnpackLimits{}, mLog);
  if (result.ok()) result = checkArchiveEntries(zip.getPath());
  zip.remove();
  osx::fileSystemKillPoint("runtime-unpacked");
  return result;
}

// A runtime can start only with the library that creates the virtual
// machine; its programs are made executable and its file sizes recorded in
// staging. A close request before the swap keeps the installed runtimes.
InstallResult RuntimeKind::check() {
  const std::string& staged = mStaging.stagedPath();
  InstallResult result = itemchecks::runtime(staged, mItem.libraryPath);
  if (result.ok()) {
    if (mItem.makeExecutable) mItem.makeExecutable(File(staged));
    if (int error = itemchecks::recordSizes(staged)) {
      result =
          InstallResult::failed(InstallResult::Phase::Stage,
                                "sizes not recorded (error " + std::to_string(error) + ")", staged);
    }
  }
  if (result.ok() && mItem.stop && *mItem.stop) {
    result = InstallResult::failed(InstallResult::Phase::Swap, "closed by the user", staged);
  }
  return result;
}

}  // namespace install
