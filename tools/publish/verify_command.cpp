// fernwatch-publish verify URL: checks a published release item by item the
// way the launcher meets it; exit 0 only when everything is good.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "PublishCommands.h"
#include "ReleaseVerifier.h"

namespace {

int verify(const std::string& url) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    std::cerr << "fernwatch-publish verify: not an http(s) URL: " << url << std::endl;
    return 2;
  }
  ReleaseVerifier verifier(url, std::cout);
  return verifier.run() ? 0 : 1;
}

PublishCommand verifyCommand("verify", [](CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "verify", "Download a release's manifest and every item it names, and check them all");
  auto url = std::make_shared<std::string>();
  cmd->add_option("URL", *url, "The manifest's address (http://.../launcher.json)")->required();
  cmd->callback([url] { throw CLI::RuntimeError(verify(*url)); });
});

}  // namespace
