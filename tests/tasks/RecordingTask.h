#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "UnusedTaskFactory.h"
#include "tasks/Task.h"
#include "tasks/TaskFactory.h"

namespace fwtest {

// One run of a RecordingTask: who ran, on whose behalf, with what.
struct TaskRun {
  std::string name;
  std::shared_ptr<Task> origin;
  Platform* platform;
  Window* window;
  Settings* settings;
};

// A task that appends a TaskRun to a shared journal when it runs, then calls
// its action (to queue further tasks) and answers its fixed result. Its name
// is kept in `message`, so an origin's name is origin->message.
class RecordingTask : public Task {
 public:
  RecordingTask(std::string name, bool result, std::vector<TaskRun>& journal, LogFile& log,
                TaskFactory& factory)
      : Task(log, factory), mResult(result), mJournal(journal) {
    message = std::move(name);
  }

  bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
           std::shared_ptr<Task> origin) override {
    mJournal.push_back(TaskRun{message, origin, platform, &window, &settings});
    if (action) action(runner, *this);
    return mResult;
  }

  std::function<void(TaskRunner&, RecordingTask&)> action;

 private:
  bool mResult;
  std::vector<TaskRun>& mJournal;
};

// "name<origin" for each run, origin "-" when empty, joined by spaces.
inline std::string describe(const std::vector<TaskRun>& journal) {
  std::string out;
  for (const TaskRun& r : journal) {
    if (!out.empty()) out += " ";
    out += r.name + "<" + (r.origin ? r.origin->message : std::string("-"));
  }
  return out;
}

}  // namespace fwtest
