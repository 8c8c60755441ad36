/*
 * Keeps command setups in a map by name, filled by static constructors and run later by addAll.
 */
#include "PublishCommands.h"

#include <map>

namespace {
std::map<std::string, PublishCommand::Setup>& registry() {
  // Created on first use, so it exists whichever static constructor runs first.
  static std::map<std::string, PublishCommand::Setup> commands;
  return commands;
}
}  // namespace

PublishCommand::PublishCommand(const std::string& name, Setup setup) {
  registry()[name] = std::move(setup);
}

void PublishCommand::addAll(CLI::App& app) {
  for (auto& [name, setup] : registry()) setup(app);
}
