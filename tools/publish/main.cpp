// fernwatch-publish: the publisher's tool for what the launcher downloads.
//
// Exit codes: 0 success, 1 the command failed, 2 a usage error (the usage
// line and the problem on standard error).
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "PublishCommands.h"

namespace {

// Parses the arguments and turns the way parsing ends into the exit code. Subcommand callbacks run
// inside the parse and throw their result as CLI::RuntimeError, so even a successful command
// arrives in main as an exception, carrying 0. Help and version requests are exceptions as well,
// and what is left goes to usageError.
const char* const kVersion = FERNWATCH_LAUNCHER_VERSION;
const int kUsageError = 2;

// The subcommand the arguments named, or nullptr.
CLI::App* chosenCommand(CLI::App& app) {
  // Called without a filter, this gives the subcommands found in the arguments, not all registered
  // ones.
  auto chosen = app.get_subcommands();
  return chosen.empty() ? nullptr : chosen.front();
}

// The first argument that looks like an option (a leading "-") and that
// nothing took: an unknown option, which says more than any other problem
// found along with it (a required option then counts as missing).
std::string unknownOption(const std::vector<std::string>& left) {
  for (const std::string& arg : left)
    if (arg.size() > 1 && arg[0] == '-') return arg.substr(0, arg.find('='));
  return "";
}

int usageError(CLI::App& app, const CLI::ParseError& error) {
  CLI::App* command = chosenCommand(app);
  std::string problem = error.what();
  const std::string option = unknownOption(command ? command->remaining() : app.remaining());
  if (!option.empty())
    problem = "unknown option \"" + option + "\"";
  else if (command == nullptr && !app.remaining().empty())
    problem = "unknown command \"" + app.remaining().front() + "\"";
  std::cerr << "fernwatch-publish: " << problem << "\n";
  CLI::Formatter formatter;
  if (command != nullptr)
    std::cerr << formatter.make_usage(command, "fernwatch-publish " + command->get_name());
  else
    std::cerr << formatter.make_usage(&app, "fernwatch-publish");
  std::cerr << "Run fernwatch-publish " << (command ? command->get_name() + " " : "")
            << "--help for more." << std::endl;
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{std::string("fernwatch-publish ") + kVersion +
               ": build, serve and check what the Fernwatch native launcher " + kVersion +
               " downloads"};
  app.name("fernwatch-publish");
  app.set_version_flag("--version", std::string("fernwatch-publish ") + kVersion +
                                        " (Fernwatch native launcher " + kVersion + ")");
  app.require_subcommand(1);
  // Must precede addAll, because a subcommand copies its parent's option defaults when it is
  // created.
  app.option_defaults()->always_capture_default();
  PublishCommand::addAll(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    return e.get_exit_code();
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // The types caught above derive from ParseError, so this handler has to stay last.
    return usageError(app, e);
  }
  return 0;
}
