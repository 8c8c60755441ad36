#pragma once

#include <memory>
#include <optional>
#include <string>

#include "download/DownloadConsumer.h"

class LogFile;
class Platform;
class Settings;
class TaskFactory;
class TaskRunner;
class Window;

// One unit of work of the update engine. Tasks are made by a TaskFactory,
// always owned through std::shared_ptr (the runner's list and the tasks that
// queue them share them), and run once by a TaskRunner on its thread. The
// log and the factory are borrowed and must outlive the task.
class Task : public std::enable_shared_from_this<Task> {
 public:
  Task(LogFile& log, TaskFactory& factory);
  virtual ~Task();

  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // Does the task's work on the runner's thread. origin is the task on whose
  // behalf this one runs (may be empty). True lets the runner go on with the
  // next entry; false stops the whole run at once. A task that fails but
  // wants its failure successor to run queues it with addTaskNext and
  // answers true. Failures never leave as exceptions.
  virtual bool run(TaskRunner& runner, Platform* platform, Window& window, Settings& settings,
                   std::shared_ptr<Task> origin) = 0;

  // Text that describes the outcome to the user: a failed download stores
  // its reason here, the message tasks carry the text they report.
  std::string message;
  // What a download hands the task that runs on its behalf (its success
  // task, whose origin it is), beside message: what its consumer made of
  // the body while it arrived (an unpack in the item's staging place), set
  // when the download succeeded, empty otherwise. The install takes it at
  // most once (std::exchange); it lives in this process only.
  std::optional<download::ConsumedBody> handedOn;

 protected:
  LogFile& log;
  TaskFactory& factory;
};
