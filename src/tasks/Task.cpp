/*
 * Stores the borrowed log and factory references; message starts empty.
 */
#include "tasks/Task.h"

Task::Task(LogFile& log, TaskFactory& factory) : log(log), factory(factory) {}

Task::~Task() = default;
