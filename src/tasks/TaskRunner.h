#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class Platform;
class Settings;
class Task;
class Window;

// Runs a list of tasks one after another on the calling thread. Each entry
// is a task and its origin (the task on whose behalf it runs, or empty).
// Tasks may append entries (addTask) or insert them directly behind the
// running entry (addTaskNext) while they run; a task answering false stops
// the run. The runner owns its entries until it is destroyed; the platform,
// window and settings are borrowed and must outlive it.
//
// Not thread-safe: the list has no lock, so entries are added only from the
// thread that runs the tasks (or by the creator before runTasks). An
// exception thrown by a task leaves runTasks uncaught.
class TaskRunner {
 public:
  using Entry = std::pair<std::shared_ptr<Task>, std::shared_ptr<Task>>;

  TaskRunner(Platform*& platform, Window& window, Settings& settings);
  ~TaskRunner();

  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Appends (task, origin) at the end of the list.
  void addTask(std::shared_ptr<Task> task, std::shared_ptr<Task> origin);
  // Inserts (task, origin) directly behind the running entry, so it runs
  // next; several calls run in reverse order. Outside a run (no entry at the
  // current position) the entry is appended instead.
  void addTaskNext(std::shared_ptr<Task> task, std::shared_ptr<Task> origin);
  // Runs the list from the first entry until a task answers false or the
  // end is reached; an entry without a task is passed over. The argument is
  // not used.
  void runTasks(std::shared_ptr<Task> unused);

  // The list in running order, and the position of the entry being (or last)
  // run. For inspection on the runner's thread.
  const std::vector<Entry>& getTasks() const { return tasks; }
  uint64_t getCurrentIndex() const { return currentIndex; }

 private:
  bool runEntry(uint64_t index);

  std::vector<Entry> tasks;
  Platform* platform;
  uint64_t currentIndex = 0;
  Window* window;
  Settings* settings;
};
