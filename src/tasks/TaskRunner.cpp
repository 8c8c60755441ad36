/*
 * Walks the list by index and reads its size anew before each step, so entries that a running task
 * adds are reached in the same run.
 */
#include "tasks/TaskRunner.h"

#include <algorithm>

#include "tasks/Task.h"

TaskRunner::TaskRunner(Platform*& platform, Window& window, Settings& settings)
    : platform(platform), window(&window), settings(&settings) {}

TaskRunner::~TaskRunner() = default;

void TaskRunner::addTask(std::shared_ptr<Task> task, std::shared_ptr<Task> origin) {
  tasks.emplace_back(std::move(task), std::move(origin));
}

void TaskRunner::addTaskNext(std::shared_ptr<Task> task, std::shared_ptr<Task> origin) {
  // With entry 2 of 5 running this gives 3; on an empty list min(1, 0) gives 0, so the insert
  // stays in range.
  uint64_t position = std::min<uint64_t>(currentIndex + 1, tasks.size());
  tasks.insert(tasks.begin() + position, Entry(std::move(task), std::move(origin)));
}

void TaskRunner::runTasks(std::shared_ptr<Task>) {
  for (currentIndex = 0; currentIndex < tasks.size(); ++currentIndex) {
    // Leaves currentIndex at the entry that stopped the run; after a full run it equals
    // tasks.size().
    if (!runEntry(currentIndex)) return;
  }
}

bool TaskRunner::runEntry(uint64_t index) {
  // Copies: the list may grow and move while the task runs.
  std::shared_ptr<Task> task = tasks[index].first;
  std::shared_ptr<Task> origin = tasks[index].second;
  if (!task) return true;  // an empty entry has nothing to run
  return task->run(*this, platform, *window, *settings, origin);
}
