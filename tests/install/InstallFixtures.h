#pragma once

// Helpers for the installation tests: a task environment on the real macOS
// platform (real unpacking and runtime housekeeping) in a temporary folder
// that is the current directory, and packages made at test time with
// fernwatch-publish (LZMA with the unpacked size in its header), xz (LZMA
// without it) and zip.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/ArchiveFixtures.h"
#include "entry/Settings.h"
#include "files/LogFile.h"
#include "platform/PackageTarget.h"
#include "platform/PlatformOSX.h"
#include "support/FakePlatform.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"
#include "tasks/RecordingTask.h"
#include "tasks/TaskRunner.h"

namespace fwtest {

namespace fs = std::filesystem;

// Makes dir the current directory for the object's lifetime.
class CurrentDir {
 public:
  explicit CurrentDir(const std::string& dir) : mPrevious(fs::current_path()) {
    fs::current_path(dir);
  }
  ~CurrentDir() { fs::current_path(mPrevious); }

 private:
  fs::path mPrevious;
};

// The permission bits of path, or -1 when it does not exist.
inline int modeOf(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return -1;
  return static_cast<int>(st.permissions()) & 0777;
}

// Writes every (relative path, content) under root; a path ending in "/" is
// a directory.
inline void writeTree(const std::string& root, const std::map<std::string, std::string>& files) {
  for (const auto& [rel, content] : files) {
    if (!rel.empty() && rel.back() == '/') {
      fs::create_directories(root + "/" + rel);
    } else {
      writeFile(root + "/" + rel, content);
    }
  }
}

// Every regular file below root as relative path -> content, without the
// size records the installation keeps in each runtime it installs.
inline std::map<std::string, std::string> readTree(const std::string& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().filename() != ".installed-sizes") {
      out[fs::relative(entry.path(), root).string()] = readFile(entry.path().string());
    }
  }
  return out;
}

// Zips the tree given as files (with its directory entries, as the unpacker
// needs them) into zipPath.
inline void zipTree(const std::string& zipPath, const std::map<std::string, std::string>& files) {
  TempDir stage;
  writeTree(stage.path(), files);
  shell("zip -qr '" + zipPath + "' .", stage.path());
}

// Packs in into out with the project's encoder (unpacked size in the header).
inline void lzmaPublish(const std::string& in, const std::string& out) {
  RunResult r = run(publishTool(), {"fernwatch-publish", "lzma", in, out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Packs in into out with xz (unpacked size unknown, end marker).
inline void lzmaXz(const std::string& in, const std::string& out) {
  shell("xz --format=lzma -c '" + in + "' > '" + out + "'");
}

// Cuts path down to its first keep bytes.
inline void truncateFile(const std::string& path, std::size_t keep) {
  std::string content = readFile(path);
  writeFile(path, content.substr(0, keep));
}

// Polls until path exists or the timeout passes.
inline bool waitForFile(const std::string& path, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The package installation's values as UpdateLauncherTask takes them from
// settings, with what the download handed on.
inline platform::PackageTarget packageTarget(const Settings& settings,
                                             std::optional<download::ConsumedBody> streamed = {}) {
  return platform::PackageTarget{settings.appDir,      settings.launcherDir.getPath(),
                                 settings.javaVersion, settings.useJdk,
                                 settings.x64,         std::move(streamed)};
}

// Settings built on a fake platform in a temporary folder (data folder,
// application directory and launcher directory all that folder, the
// executable "Fernwatch" in it), the real macOS platform for the tasks, a
// recording window, a runner, and the folder as the current directory.
// Tasks made by make() record into journal when they are RecordingTasks.
struct InstallEnvironment {
  std::string logText() const { return readFile(dir / "nativelog.txt"); }

  template <class T, class... A>
  std::shared_ptr<T> make(A&&... args) {
    return std::make_shared<T>(std::forward<A>(args)..., log, factory);
  }
  std::shared_ptr<RecordingTask> recorder(const std::string& name) {
    return make<RecordingTask>(name, true, journal);
  }
  // Runs task on a fresh runner with a RecordingTask "next" queued behind
  // it, and answers the names of the RecordingTasks that ran, in order
  // (successors the task queued come before "next"; "next" is missing when
  // the task stopped the run). entries receives the runner's final length.
  std::vector<std::string> runAlone(std::shared_ptr<Task> task, std::size_t* entries = nullptr) {
    journal.clear();
    TaskRunner runner{platform, window, settings};
    runner.addTask(task, nullptr);
    runner.addTask(recorder("next"), nullptr);
    runner.runTasks(nullptr);
    if (entries) *entries = runner.getTasks().size();
    std::vector<std::string> names;
    for (const TaskRun& r : journal) names.push_back(r.name);
    return names;
  }

  TempDir dir;
  FakePlatform fake;
  bool configured = configure();
  Platform* fakePlatform = &fake;
  std::vector<std::string> args{dir / "Fernwatch"};
  Settings settings{fakePlatform, args};
  LogFile log{dir / "nativelog.txt", false, false};
  PlatformOSX osx{log};
  Platform* platform = &osx;
  RecordingWindow window{platform};
  UnusedTaskFactory factory;
  std::vector<TaskRun> journal;
  CurrentDir cwd{dir.path()};

 private:
  bool configure() {
    fake.appDataFolder = dir.path();
    fake.appDir = dir.path();
    fake.executable = dir / "Fernwatch";
    return true;
  }
};

}  // namespace fwtest
