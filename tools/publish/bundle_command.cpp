// fernwatch-publish bundle RELEASE_DIR OUT [--install-dir DIR]: assembles
// OUT/Fernwatch.app for a disk image from the release's own native launcher
// package, and OUT/Fernwatch.desktop, its desktop entry.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "BundleMaker.h"
#include "PublishCommands.h"

namespace {

// Filled by CLI11 while it parses; installDir stays empty when --install-dir is not given, and is
// handed to BundleMaker like that.
struct BundleOptions {
  std::string releaseDir;
  std::string outDir;
  std::string installDir;
};

// Answers the exit code: 1 with the maker's problem on standard error, or 0 after its summary,
// which is read once make() has succeeded.
int bundle(const BundleOptions& options) {
  BundleMaker maker(options.releaseDir, options.outDir, options.installDir);
  std::string problem = maker.make();
  if (!problem.empty()) {
    std::cerr << "fernwatch-publish bundle: " << problem << std::endl;
    return 1;
  }
  std::cout << maker.summary() << std::endl;
  return 0;
}

PublishCommand bundleCommand("bundle", [](CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "bundle",
      "Assemble OUT/Fernwatch.app from a release's native package, ready for a disk image");
  // The callback's copy of this pointer keeps the strings alive until parsing, after the lambda
  // has returned.
  auto options = std::make_shared<BundleOptions>();
  cmd->add_option("RELEASE_DIR", options->releaseDir,
                  "A release folder made by build (holding launcher.json)")
      ->required();
  cmd->add_option("OUT", options->outDir, "The folder that receives Fernwatch.app")->required();
  cmd->add_option("--install-dir", options->installDir,
                  "Where players keep Fernwatch.app, for the desktop entry's Exec (an absolute "
                  "path; default: the player's $HOME/Applications)")
      ->check([](const std::string& dir) {
        // Runs when the option is given, so leaving it out passes. The empty test comes before
        // front(), which needs a character: "/Games" passes, "Games" and "" do not.
        return !dir.empty() && dir.front() == '/' ? std::string()
                                                  : std::string("must be an absolute path");
      });
  cmd->callback([options] { throw CLI::RuntimeError(bundle(*options)); });
});

}  // namespace
