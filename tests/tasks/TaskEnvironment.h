#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RecordingTask.h"
#include "entry/Settings.h"
#include "files/LogFile.h"
#include "support/FakePlatform.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"
#include "tasks/TaskRunner.h"

namespace fwtest {

// Everything a task needs to run, built in a temporary directory: a fake
// platform whose data and application folders are that directory, real
// settings on it, an enabled native log "nativelog.txt" there, a recording
// window, a factory and a runner bound to all of them.
struct TaskEnvironment {
  std::string logText() const { return readFile(dir / "nativelog.txt"); }

  template <class T, class... A>
  std::shared_ptr<T> make(A&&... args) {
    return std::make_shared<T>(std::forward<A>(args)..., log, factory);
  }

  TempDir dir;
  FakePlatform fake;
  bool configured = configure();
  Platform* platform = &fake;
  std::vector<std::string> args{dir / "Fernwatch"};
  Settings settings{platform, args};
  LogFile log{dir / "nativelog.txt", false, false};
  RecordingWindow window{platform};
  UnusedTaskFactory factory;
  TaskRunner runner{platform, window, settings};
  std::vector<TaskRun> journal;

 private:
  // Runs before the settings are built, which ask the platform.
  bool configure() {
    fake.appDataFolder = dir.path();
    fake.appDir = dir.path();
    fake.executable = dir / "Fernwatch";
    return true;
  }
};

}  // namespace fwtest
