#include "tasks/SideBySideDownloadsTask.h"

#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>

#include "tasks/CloseHandlerScope.h"
#include "tasks/CombinedProgress.h"
#include "tasks/DownloadFileTask.h"
#include "tasks/SharedWindowView.h"
#include "tasks/TaskRunner.h"
#include "tasks/Window.h"

SideBySideDownloadsTask::SideBySideDownloadsTask(
    std::vector<std::shared_ptr<DownloadFileTask>> downloads, LogFile& log, TaskFactory& factory)
    : Task(log, factory), mDownloads(std::move(downloads)) {}

SideBySideDownloadsTask::~SideBySideDownloadsTask() = default;

bool SideBySideDownloadsTask::run(TaskRunner& runner, Platform*, Window& window, Settings&,
                                  std::shared_ptr<Task>) {
  window.show();
  CombinedProgress progress(window, mDownloads.size());
  std::vector<std::unique_ptr<SharedWindowView>> views;
  for (std::size_t i = 0; i < mDownloads.size(); ++i) {
    views.push_back(std::make_unique<SharedWindowView>(window, i == 0));
    mDownloads[i]->setProgressListener(
        [&progress, i](uint64_t received, uint64_t total) { progress.report(i, received, total); });
  }
  std::atomic<bool> closed{false};
  {
    // A close passes to the handler each download has installed at that
    // moment (its transfer or its pause); one that falls between two
    // attempts is caught by the flag when the download ends.
    CloseHandlerScope closing(window, [&closed, &views] {
      closed = true;
      for (auto& view : views) view->requestClose();
    });
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < mDownloads.size(); ++i) {
      threads.emplace_back([this, &views, i] { mDownloads[i]->fetch(*views[i]); });
    }
    for (std::thread& thread : threads) thread.join();
  }
  // Each ending queues its successor next: the last first, so that the
  // first download's successor runs first. Behind the first that failed,
  // whose failure successor may end the run, the later downloads are
  // queued again as they would have been one by one (their files are not
  // kept for a run that might never come to them).
  std::size_t failed = mDownloads.size();
  for (std::size_t i = 0; i < mDownloads.size() && failed == mDownloads.size(); ++i) {
    if (!mDownloads[i]->fetched()) failed = i;
  }
  bool going = true;
  for (std::size_t i = mDownloads.size(); i-- > 0;) {
    if (!closed && i > failed) {
      mDownloads[i]->discardFetch();
      runner.addTaskNext(mDownloads[i], shared_from_this());
    } else if (!mDownloads[i]->concludeFetch(runner, closed)) {
      going = false;
    }
  }
  for (auto& download : mDownloads) download->setProgressListener(nullptr);
  return going;
}
