#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "install/InstallResult.h"
#include "tasks/Task.h"

// Installs a downloaded launcher jar through the one installer
// (install/Installer with install/JarKind): unpacks basePath +
// "tmp.jar.lzma" into a staging folder beside the settings' launcherJar
// (install/Staging), or adopts the jar the download unpacked there while it
// arrived (install/LzmaStreamConsumer, handed on by the download that is
// this task's origin, Task::handedOn; checked the same way), and swaps it in
// place of the installed one (install/Swap, journaled in the settings'
// launcherDir).
//
// The installed jar is replaced only by a complete unpacked jar: not empty,
// of the size the package's header announces when it announces one, and of
// the size and digests the release gives for it (setExpectedJar) when it
// gives them; the unpack never writes more than that size. It
// is set aside while the new one is renamed in, and put back when that
// rename fails. A failed installation keeps the
// previous launcher runnable, leaves no temporary files and leads to the
// failure successor; a success leads to the success successor (either may
// be empty). A user who closes the window does not undo an installation; it
// only selects the failure successor. Runs on the task runner's thread; the
// close handler it installs only sets an atomic flag and is removed before
// run returns.
class InstallLauncherTask : public Task {
 public:
  InstallLauncherTask(const std::string& basePath, std::shared_ptr<Task> successTask,
                      std::shared_ptr<Task> failureTask, LogFile& log, TaskFactory& factory);
  ~InstallLauncherTask() override;

  // Always answers true; the chosen successor, if any, is queued to run next.
  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override;

  // What the release says of the unpacked jar: its SHA-1 and SHA-256 (hex,
  // "" for unknown) and its size (0 for unknown). Call before run.
  void setExpectedJar(const std::string& sha1, const std::string& sha256, uint64_t size) {
    mExpectedSha1 = sha1;
    mExpectedSha256 = sha256;
    mExpectedSize = size;
  }
  // The result of the last run: done(), or where the installation stopped
  // (install/InstallResult).
  const InstallResult& result() const { return mResult; }

 private:
  std::string mBasePath;
  std::shared_ptr<Task> mSuccessTask;
  std::shared_ptr<Task> mFailureTask;
  std::string mExpectedSha1;
  std::string mExpectedSha256;
  uint64_t mExpectedSize = 0;
  InstallResult mResult;
};
