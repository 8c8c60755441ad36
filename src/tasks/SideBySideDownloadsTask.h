#pragma once

#include <memory>
#include <vector>

#include "tasks/Task.h"

class DownloadFileTask;

// Runs the transfers of several downloads at the same time, then lets each
// end in the order given, so that their successors (the installs) run one
// after another in that order, exactly as when the downloads were queued one
// by one: the first download's successor first. When one fails, the ones
// after it are queued again behind its failure successor, to run one by one
// as before, and what they fetched is removed. Each download keeps its own
// attempts, pauses, checks and log lines (written in the order given once
// all transfers are over).
//
// The window shows the first download's status line and, on the bar and the
// detail line, the bytes of all of them against the sum of their sizes
// (CombinedProgress). Closing the window aborts every transfer; then no
// download's successor runs, every downloaded file is removed (a partial
// that may be continued stays) and the answer is false, as for one aborted
// download. Otherwise the answer is true.
//
// Threads: run executes on the runner's thread and starts one thread per
// download, joined before run returns; the close handler (any thread) only
// passes the close on to the downloads' own handlers. Owned by a
// std::shared_ptr, run once; the downloads must not be queued elsewhere.
class SideBySideDownloadsTask : public Task {
 public:
  SideBySideDownloadsTask(std::vector<std::shared_ptr<DownloadFileTask>> downloads, LogFile& log,
                          TaskFactory& factory);
  ~SideBySideDownloadsTask() override;

  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override;

 private:
  std::vector<std::shared_ptr<DownloadFileTask>> mDownloads;
};
