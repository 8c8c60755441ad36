#include "tasks/InstallLauncherTask.h"

#include <atomic>
#include <cstdint>
#include <ios>
#include <utility>

#include "entry/Settings.h"
#include "files/File.h"
#include "files/LogFile.h"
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

// The size of a plain file, or -1 when it cannot be read.
int64_t fileSize(File file) {
  if (!file.isFile()) return -1;
  file.openFile(std::ios::in | std::ios::binary);
  file.stream().seekg(0, std::ios::end);
  return file.stream() ? static_cast<int64_t>(file.stream().tellg()) : -1;
}

// True when unpacking left a jar that is complete as far as the package
// tells: not empty, and of the announced size when one was announced.
bool isComplete(const File& jar, uint64_t expected) {
  int64_t size = fileSize(jar);
  if (size <= 0) return false;
  return expected == kUnknownSize || static_cast<uint64_t>(size) == expected;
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

// Unpacks the downloaded jar and puts it in place of the installed one. The
// installed jar is set aside first and deleted only once the new one is in
// place; an incomplete or missing unpacked jar leaves it untouched.
bool InstallLauncherTask::installJar(Platform* platform, Settings& settings) {
  File packed(mBasePath + "tmp.jar.lzma");
  File unpacked(mBasePath + "tmp.jar");
  uint64_t expected = announcedSize(packed);
  platform->unpackLZMA(packed.getPath(), unpacked.getPath());
  packed.remove();
  if (!isComplete(unpacked, expected)) {
    log << "Launcher not unpacked, keeping the installed launcher" << std::endl;
    unpacked.remove();
    return false;
  }
  File& installedJar = settings.launcherJar;
  File previous(installedJar.getPath() + ".previous");
  previous.remove();
  bool setAside = installedJar.move(previous.getPath());
  if (unpacked.move(installedJar.getPath())) {
    previous.remove();
    return true;
  }
  log << "Launcher not moved into place, keeping the installed launcher" << std::endl;
  if (setAside) previous.move(installedJar.getPath());
  unpacked.remove();
  return false;
}
