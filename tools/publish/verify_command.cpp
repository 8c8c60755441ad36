// fernwatch-publish verify URL: checks a published release item by item the
// way the launcher meets it; exit 0 only when everything is good.
#include <CLI/CLI.hpp>

#include <strings.h>

#include <iostream>
#include <memory>

#include "PublishCommands.h"
#include "ReleaseVerifier.h"

namespace {

int verify(const std::string& url, const std::string& key, const std::string& caCertFile) {
  if (strncasecmp(url.c_str(), "http://", 7) != 0 && strncasecmp(url.c_str(), "https://", 8) != 0) {
    std::cerr << "fernwatch-publish verify: not an http or https address: " << url
              << "\nUsage: fernwatch-publish verify [OPTIONS] URL" << std::endl;
    return 2;
  }
  ReleaseVerifier verifier(url, std::cout, key);
  verifier.setCaCertFile(caCertFile);
  return verifier.run() ? 0 : 1;
}

PublishCommand verifyCommand("verify", [](CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "verify", "Download a release's manifest and every item it names, and check them all");
  auto url = std::make_shared<std::string>();
  auto key = std::make_shared<std::string>();
  auto caCertFile = std::make_shared<std::string>();
  cmd->add_option("URL", *url, "The manifest's address (http://.../launcher.json)")->required();
  cmd->add_option("--key", *key,
                  "Also check the signature (URL.minisig), sequence and expiry against this "
                  "minisign public key file (default: not checked)")
      ->check(CLI::ExistingFile);
  cmd->add_option("--cacert", *caCertFile,
                  "Also trust the certificate authorities in this PEM file, for a staging "
                  "server with its own CA (default: the system's only, as the launcher)")
      ->check(CLI::ExistingFile);
  cmd->callback(
      [url, key, caCertFile] { throw CLI::RuntimeError(verify(*url, *key, *caCertFile)); });
});

}  // namespace
