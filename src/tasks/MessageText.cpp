#include "tasks/MessageText.h"

#include "files/DiskSpace.h"
#include "tasks/Task.h"

std::string chooseMessageText(const Task& task, const std::shared_ptr<Task>& origin) {
  // A full disk is named as such: it is what the player can mend.
  if (origin && diskspace::isNotEnough(origin->message)) return origin->message;
  if (!task.message.empty()) return task.message;
  if (origin && !origin->message.empty()) return origin->message;
  return "Unknown error";
}
