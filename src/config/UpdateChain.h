#pragma once

#include <memory>

#include "config/UpdatePlan.h"

class LogFile;
class Task;
class TaskFactory;
class TaskRunner;

namespace config {

// Turns a plan into the update's tasks on runner, all made by factory: the
// plan's log lines first; then for each item its download, whose success
// successor installs the item and whose failure successor shows the item's
// failure message (two or more downloads in one side-by-side task, which
// lets each one's successor run in the plan's order); then what the plan
// says comes after. The downloads of the package and the runtime, the side-
// by-side task, the restart and the installation check run with planning as
// their origin, the jar's download with none.
//
// Runs on the runner's thread. Makes the jar's launcher folder when it is
// missing; otherwise touches nothing on disk. The log, factory and runner
// are borrowed for the call.
void queueUpdateChain(const UpdatePlan& plan, TaskFactory& factory, TaskRunner& runner,
                      LogFile& log, const std::shared_ptr<Task>& planning);

}  // namespace config
