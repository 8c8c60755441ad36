// Costs of the download task's progress handler, which the transport calls
// for every received chunk, and a driver for bench/download_task_bench.sh:
//
//   download_task_benchmark [benchmark flags]         the handler benchmarks
//   download_task_benchmark --download URL SHA1 OUT   one DownloadFileTask run
//
// The driver runs a DownloadFileTask for URL into OUT, expecting SHA1, on a
// task runner with a window that discards its calls, and exits 0 when the
// download was verified (its success task ran), 1 otherwise.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/FakePlatform.h"
#include "../tests/support/UnusedTaskFactory.h"
#include "entry/Settings.h"
#include "files/LogFile.h"
#include "tasks/DownloadFileTask.h"
#include "tasks/DownloadProgress.h"
#include "tasks/TaskFactory.h"
#include "tasks/TaskRunner.h"
#include "tasks/Window.h"

namespace {

class DiscardingWindow : public Window {
 public:
  DiscardingWindow() : Window(nullptr) {}
  void setProgress(int percent) override { benchmark::DoNotOptimize(percent); }
  void setStatusText(std::string text) override { benchmark::DoNotOptimize(text); }
  void setDetailText(std::string text) override { benchmark::DoNotOptimize(text); }
  void show() override {}
};

// Reports that are not due: what nearly every chunk costs.
void BM_ProgressNotDue(benchmark::State& state) {
  DiscardingWindow window;
  DownloadProgress progress(window);
  std::function<void(uint64_t, uint64_t)> handler = [&progress](uint64_t r, uint64_t t) {
    progress(r, t);
  };
  uint64_t received = 0;
  for (auto _ : state) handler(received += 16384, uint64_t(1) << 40);
}
BENCHMARK(BM_ProgressNotDue);

// The same call through the same kind of handler doing nothing: the floor.
void BM_EmptyHandler(benchmark::State& state) {
  std::function<void(uint64_t, uint64_t)> handler = [](uint64_t r, uint64_t t) {
    benchmark::DoNotOptimize(r + t);
  };
  uint64_t received = 0;
  for (auto _ : state) handler(received += 16384, uint64_t(1) << 40);
}
BENCHMARK(BM_EmptyHandler);

// A report that updates the window (text formatting included); at most ten
// of these happen per second.
void BM_ProgressUpdate(benchmark::State& state) {
  DiscardingWindow window;
  DownloadProgress progress(window, DownloadProgress::Clock::time_point());
  auto now = DownloadProgress::Clock::now();
  uint64_t received = 0;
  for (auto _ : state) {
    now += std::chrono::milliseconds(101);
    progress.report(received += 16384, uint64_t(1) << 30, now);
  }
}
BENCHMARK(BM_ProgressUpdate);

// Writing one 16 kB chunk to a file stream, for scale: the handler runs
// once per chunk of about this size.
void BM_ChunkWrite16k(benchmark::State& state) {
  std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                     "/download_task_benchmark.bin";
  std::vector<char> chunk(16384, 'x');
  File file(path);
  file.openFile(std::ios::out | std::ios::binary | std::ios::trunc);
  uint64_t written = 0;
  for (auto _ : state) {
    if (written > (uint64_t(64) << 20)) {
      state.PauseTiming();
      file.stream().seekp(0);
      written = 0;
      state.ResumeTiming();
    }
    file.write(chunk.data(), chunk.size());
    written += chunk.size();
  }
  file.close();
  file.remove();
}
BENCHMARK(BM_ChunkWrite16k);

class Verified : public Task {
 public:
  Verified(bool& flag, LogFile& log, TaskFactory& factory) : Task(log, factory), mFlag(flag) {}
  bool run(TaskRunner&, Platform*, Window&, Settings&, std::shared_ptr<Task>) override {
    mFlag = true;
    return true;
  }

 private:
  bool& mFlag;
};

int downloadOnce(const std::string& url, const std::string& sha1, const std::string& out) {
  fwtest::FakePlatform fake;
  std::string dir = out.substr(0, out.find_last_of('/') + 1) + ".";
  fake.appDataFolder = fake.appDir = dir;
  fake.executable = dir + "/no-executable";
  Platform* platform = &fake;
  std::vector<std::string> args{fake.executable};
  Settings settings(platform, args);
  LogFile log(out + ".log", false, true);
  DiscardingWindow window;
  fwtest::UnusedTaskFactory factory;
  TaskRunner runner(platform, window, settings);
  bool verified = false;
  auto success = std::make_shared<Verified>(verified, log, factory);
  runner.addTask(std::make_shared<DownloadFileTask>(url, out, "Downloading", 1, sha1, success,
                                                    nullptr, log, factory),
                 nullptr);
  runner.runTasks(nullptr);
  return verified ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--download") == 0)
    return downloadOnce(argv[2], argv[3], argv[4]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
