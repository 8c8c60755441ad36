#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
}

// The commands of fernwatch-publish. Each command lives in its own
// <name>_command.cpp and registers itself with a static PublishCommand:
//
//   static PublishCommand hashCommand("hash", [](CLI::App& app) {
//     auto* cmd = app.add_subcommand("hash", "...");
//     ...
//     cmd->callback([=] { throw CLI::RuntimeError(exitCode); });
//   });
//
// A command reports its exit code by throwing CLI::RuntimeError(code) from
// its callback (0 included); main turns it into the process's exit code.
class PublishCommand {
 public:
  using Setup = std::function<void(CLI::App&)>;
  PublishCommand(const std::string& name, Setup setup);

  // Runs every registered setup on app, in name order.
  static void addAll(CLI::App& app);
};
