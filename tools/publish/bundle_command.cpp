// fernwatch-publish bundle RELEASE_DIR OUT: assembles OUT/Fernwatch.app for a
// disk image from the release's own native launcher package.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "BundleMaker.h"
#include "PublishCommands.h"

namespace {

struct BundleOptions {
  std::string releaseDir;
  std::string outDir;
};

// Turns BundleMaker's answer into an exit code: an empty text means done, and the summary goes to
// standard output; any other text goes to standard error with exit code 1.
int bundle(const BundleOptions& options) {
  BundleMaker maker(options.releaseDir, options.outDir);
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
  // Shared with the callback, because CLI11 writes into these fields only after this lambda has
  // returned.
  auto options = std::make_shared<BundleOptions>();
  cmd->add_option("RELEASE_DIR", options->releaseDir,
                  "A release folder made by build (holding launcher.json)")
      ->required();
  cmd->add_option("OUT", options->outDir, "The folder that receives Fernwatch.app")->required();
  // The exit code, 0 included, is carried out of the callback by the exception.
  cmd->callback([options] { throw CLI::RuntimeError(bundle(*options)); });
});

}  // namespace
