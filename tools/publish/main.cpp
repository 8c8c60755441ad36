// fernwatch-publish: the publisher's tool for what the launcher downloads.
#include <CLI/CLI.hpp>

#include "PublishCommands.h"

int main(int argc, char** argv) {
  CLI::App app{"fernwatch-publish: build, serve and check what the Fernwatch launcher downloads"};
  app.require_subcommand(1);
  PublishCommand::addAll(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    return e.get_exit_code();
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return 0;
}
