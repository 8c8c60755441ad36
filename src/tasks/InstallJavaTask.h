#pragma once

#include <memory>
#include <string>

#include "files/File.h"
#include "install/InstallResult.h"
#include "tasks/Task.h"

// Installs a downloaded Java runtime through the one installer
// (install/Installer with install/RuntimeKind): unpacks "<archive>.lzma" to
// "<archive>.zip", the archive into a staging folder beside runtimeDir
// (install/Staging), makes the runtime's programs executable and records its
// file sizes there, swaps it in place of runtimeDir (install/Swap, journaled
// in the settings' launcherDir) and removes every other installed runtime.
// The runtime being installed is named by setRuntimeVersion, or else by the
// settings' javaVersion.
//
// The unpacked directory counts as a runtime only when it holds the
// platform's Java launch library. Without one nothing installed is touched,
// so a failed unpack or swap leaves the previous installation runnable, and
// the failure successor runs; a success leads to the success successor
// (either may be empty). A user who closes the window also leads to the
// failure successor; a close before the swap leaves the installed runtimes
// as they were. Runs on the task runner's thread; the
// close handler it installs only sets an atomic flag and is removed before
// run returns.
//
// On macOS the runtime comes inside the native package (the planning never
// plans a runtime of its own there: LauncherConfiguration's
// shouldUpdateJavaRuntime answers false), so this macOS launcher never runs
// the task; it is kept, and tested, for the launchers of other systems that
// share the task chain.
class InstallJavaTask : public Task {
 public:
  InstallJavaTask(const std::string& archivePath, const File& runtimeDir,
                  std::shared_ptr<Task> successTask, std::shared_ptr<Task> failureTask,
                  LogFile& log, TaskFactory& factory);
  ~InstallJavaTask() override;

  // Always answers true; the chosen successor, if any, is queued to run next.
  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override;
  // The result of the last run: done(), or where the installation stopped
  // (install/InstallResult).
  const InstallResult& result() const { return mResult; }

  // The version being installed, kept when the other runtimes are removed
  // ("" for the settings' javaVersion). Call before run.
  void setRuntimeVersion(const std::string& version) { mRuntimeVersion = version; }

 private:
  void makeProgramsExecutable();

  File mArchive;
  std::unique_ptr<File> mRuntimeDir;
  std::shared_ptr<Task> mSuccessTask;
  std::shared_ptr<Task> mFailureTask;
  std::string mRuntimeVersion;
  InstallResult mResult;
};
