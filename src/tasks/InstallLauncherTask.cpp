#include "tasks/InstallLauncherTask.h"

#include <atomic>
#include <cstdint>
#include <ios>
#include <utility>

#include "entry/Settings.h"
#include "files/DiskSpace.h"
#include "files/File.h"
#include "files/LogFile.h"
#include "install/InstallPaths.h"
#include "install/ItemChecks.h"
#include "install/ItemUnpack.h"
#include "install/Staging.h"
#include "install/StreamedUnpack.h"
#include "install/Swap.h"
#include "osx/FileSystemKillPoint.h"
#include "platform/Platform.h"
#include "tasks/CloseHandlerScope.h"
#include "tasks/TaskRunner.h"
#include "tasks/Window.h"

namespace {

const uint64_t kUnknownSize = ~uint64_t{0};

// The unpacked size an LZMA file announces in its header (8 little-endian
// bytes after the 5 property bytes); kUnknownSize when it does not say or
// the header cannot be read.
uint64_t announcedSize(File file) {
  file.openFile(std::ios::in | std::ios::binary);
  unsigned char header[13];
  if (!file.stream().read(reinterpret_cast<char*>(header), sizeof header)) return kUnknownSize;
  uint64_t size = 0;
  for (int i = 12; i >= 5; --i) size = (size << 8) | header[i];
  return size;
}

}  // namespace

InstallLauncherTask::InstallLauncherTask(const std::string& basePath,
                                         std::shared_ptr<Task> successTask,
                                         std::shared_ptr<Task> failureTask, LogFile& log,
                                         TaskFactory& factory)
    : Task(log, factory),
      mBasePath(basePath),
      mSuccessTask(std::move(successTask)),
      mFailureTask(std::move(failureTask)) {}

InstallLauncherTask::~InstallLauncherTask() = default;

bool InstallLauncherTask::run(TaskRunner& runner, Platform* platform, Window& window,
                              Settings& settings, std::shared_ptr<Task>) {
  log << "Installing java launcher" << std::endl;
  std::atomic<bool> stop{false};
  CloseHandlerScope closeHandler(window, [&stop] { stop = true; });
  window.setIndeterminate(true);
  window.setStatusText("Unpacking launcher");
  log << "Unpacking launcher" << std::endl;
  window.setDetailText("");
  window.setProgress(100);

  bool installed = installJar(platform, settings);
  const std::shared_ptr<Task>& next = installed && !stop ? mSuccessTask : mFailureTask;
  if (next) runner.addTaskNext(next, shared_from_this());
  return true;
}

// The jar the download unpacked into the staging place while it arrived
// (after its digests matched), or else the downloaded file unpacked there
// now. The log lines are the same either way.
InstallResult InstallLauncherTask::adoptOrUnpack(const File& packed, const Staging& staging,
                                                 const UnpackLimits& limits) {
  if (streamedunpack::adoptFile(packed.getPath(), staging.stagedPath())) {
    log << "Unpack " << packed.getPath() << std::endl;
    log << "Unpack successful" << std::endl;
    return InstallResult::done();
  }
  InstallResult result = staging.prepare();
  if (result.ok()) result = itemunpack::lzma(packed.getPath(), staging.stagedPath(), limits, log);
  return result;
}

// The life of the downloaded jar: basePath + "tmp.jar.lzma" unpacked into
// the staging folder beside the installed jar (never more than the release's
// size of it; by the download while it arrived, or now), checked there (not
// empty, of the size the package's header announces when it announces one,
// of the release's size and digests when it gives them), then swapped in
// place of the installed one (which is set aside and deleted only once the
// new one is in place). Any failure leaves the installed jar untouched and
// removes the packed file and the staging folder.
bool InstallLauncherTask::installJar(Platform* /*platform*/, Settings& settings) {
  File packed(mBasePath + "tmp.jar.lzma");
  Staging staging(settings.launcherJar.getPath());
  osx::fileSystemKillPoint("jar-downloaded");
  uint64_t expected = announcedSize(packed);
  UnpackLimits limits;
  if (mExpectedSize) limits.maxOutput = mExpectedSize;
  InstallResult result = adoptOrUnpack(packed, staging, limits);
  packed.remove();
  osx::fileSystemKillPoint("jar-unpacked");
  if (result.ok()) {
    int64_t size = expected == kUnknownSize ? -1 : static_cast<int64_t>(expected);
    if (mExpectedSize) size = static_cast<int64_t>(mExpectedSize);
    result = itemchecks::jar(staging.stagedPath(), size, mExpectedSha1, mExpectedSha256);
  }
  if (!result.ok()) {
    log << "Launcher not unpacked, keeping the installed launcher" << std::endl;
    log << "Launcher installation stopped at " << result.describe() << std::endl;
    if (std::string full = diskspace::sentenceIn(result.cause); !full.empty()) message = full;
    staging.discard();
    return false;
  }
  std::string journal = installpaths::journal(settings.launcherDir.getPath());
  result = Swap(journal, "jar", log).run({staging.swapItem()});
  if (!result.ok()) {
    log << "Launcher not moved into place, keeping the installed launcher" << std::endl;
    log << "Launcher installation stopped at " << result.describe() << std::endl;
  }
  if (!Swap::pending(journal)) staging.discard();
  return result.ok();
}
