#pragma once

#include <memory>
#include <string>

class Task;

// The text a message task reports: the origin's message when it says the
// disk has not enough space (diskspace::isNotEnough), else its own message
// when not empty, else the origin's message when there is an origin with a
// non-empty message, else "Unknown error".
std::string chooseMessageText(const Task& task, const std::shared_ptr<Task>& origin);
