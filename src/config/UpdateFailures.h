#pragma once

#include <memory>

class Settings;
class Task;
class TaskFactory;

// The failure message tasks of the update planning, one for each item it
// can update, made by the factory. A runtime or launcher jar failure is
// fatal (the "download" text) when nothing of that kind is installed yet,
// since nothing could run in its place; otherwise it is the non-fatal
// "update" text. A native launcher failure is fatal when no launcher jar is
// installed (a fresh installation: nothing could be started in its place).
// The settings are read as they are at the call.
std::shared_ptr<Task> nativeLauncherFailure(TaskFactory& factory, const Settings& settings);
std::shared_ptr<Task> runtimeFailure(TaskFactory& factory, const Settings& settings);
std::shared_ptr<Task> gameLauncherFailure(TaskFactory& factory, const Settings& settings);
