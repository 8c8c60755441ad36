// fernwatch-publish verify URL: checks a published release item by item the
// way the launcher meets it; exit 0 only when everything is good.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "PublishCommands.h"
#include "ReleaseVerifier.h"

namespace {

int verify(const std::string& url, const std::string& key) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    std::cerr << "fernwatch-publish verify: not an http(s) URL: " << url << std::endl;
    return 2;
  }
  ReleaseVerifier verifier(url, std::cout, key);
  return verifier.run() ? 0 : 1;
}

PublishCommand verifyCommand("verify", [](CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "verify", "Download a release's manifest and every item it names, and check them all");
  auto url = std::make_shared<std::string>();
  auto key = std::make_shared<std::string>();
  cmd->add_option("URL", *url, "The manifest's address (http://.../launcher.json)")->required();
  cmd->add_option("--key", *key,
                  "Also check the signature (URL.minisig), sequence and expiry against this "
                  "minisign public key file (default: not checked)");
  cmd->callback([url, key] { throw CLI::RuntimeError(verify(*url, *key)); });
});

}  // namespace
