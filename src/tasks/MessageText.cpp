/*
 * Tests each candidate for emptiness in turn, so the text returned is never empty.
 */
#include "tasks/MessageText.h"

#include "tasks/Task.h"

std::string chooseMessageText(const Task& task, const std::shared_ptr<Task>& origin) {
  if (!task.message.empty()) return task.message;
  if (origin && !origin->message.empty()) return origin->message;
  return "Unknown error";
}
