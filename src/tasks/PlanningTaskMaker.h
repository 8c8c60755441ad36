#pragma once

#include <memory>

class LogFile;
class Task;
class TaskFactory;

namespace tasks {

// What the update driver tells the planning task before it runs.
struct PlanningStart {
  // A plan that finds nothing outdated (or no usable manifest) ends quietly
  // instead of restarting the game: for an updater that waited for another
  // one, whose restart starts the game.
  bool endWhenCurrent = false;
  // The start-up recovery found the installed runtime damaged: the planning
  // installs it again (on macOS, where it comes with the native package, by
  // taking the installed package as outdated).
  bool runtimeRepairDue = false;
};

// Makes the task that downloads the manifest and plans the update. The
// update driver and the default factory know the planning only through
// this, so that they need not know the manifest's folder. Implemented where
// the planning lives; an implementation keeps no state of a run and is used
// on the runner's thread. The log and the factory are bound to the task and
// must outlive it.
class PlanningTaskMaker {
 public:
  virtual std::shared_ptr<Task> make(LogFile& log, TaskFactory& factory,
                                     const PlanningStart& start) const = 0;

 protected:
  ~PlanningTaskMaker() = default;
};

}  // namespace tasks
