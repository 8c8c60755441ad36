// fernwatch-publish sign MANIFEST --key SECRET_KEY: writes MANIFEST.minisig,
// a minisign signature the launcher checks.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "ManifestSigning.h"
#include "PasswordPrompt.h"
#include "PublishCommands.h"

namespace {

// Signs a manifest with a minisign secret key. The key file is examined first, and a password is
// looked for only if that key turns out to be encrypted; then the trusted comment is chosen and
// ManifestSigning::signFile does the signing. The error string is shared by both ManifestSigning
// calls and printed here, whereas passwordFor reports its own failures.
struct SignOptions {
  std::string manifest;
  std::string key;
  std::string passwordFile;
  std::string trustedComment;
  bool legacy = false;
};

// The password of an encrypted key: FERNWATCH_KEY_PASSWORD, --password-file
// or the terminal, in that order.
bool passwordFor(const SignOptions& options, std::string& password) {
  // Being set is what counts: a variable set to an empty string gives an empty password, and
  // neither the file nor the terminal is tried.
  if (const char* fromEnvironment = std::getenv("FERNWATCH_KEY_PASSWORD")) {
    password = fromEnvironment;
    return true;
  }
  if (!options.passwordFile.empty()) {
    // A password file that was named but cannot be read ends the search; there is no falling back
    // to the terminal.
    if (PasswordPrompt::readFile(options.passwordFile, password)) return true;
    std::cerr << "fernwatch-publish sign: cannot read " << options.passwordFile << std::endl;
    return false;
  }
  if (PasswordPrompt::ask("Password for " + options.key + ": ", password)) return true;
  std::cerr << "fernwatch-publish sign: the key is encrypted and there is no terminal to ask "
               "for its password (set FERNWATCH_KEY_PASSWORD or use --password-file)"
            << std::endl;
  return false;
}

int sign(const SignOptions& options) {
  std::string error;
  bool encrypted = false;
  // The return value says whether the key could be examined; the answer itself comes back in
  // encrypted.
  if (!ManifestSigning::secretKeyIsEncrypted(options.key, encrypted, error)) {
    std::cerr << "fernwatch-publish sign: " << error << std::endl;
    return 1;
  }
  std::string password;
  // With an unencrypted key the password sources are left alone and signFile receives an empty
  // password.
  if (encrypted && !passwordFor(options, password)) return 1;
  // An empty --trusted-comment counts as not given, so the default is used for it too.
  std::string comment = options.trustedComment.empty()
                            ? ManifestSigning::defaultTrustedComment(options.manifest)
                            : options.trustedComment;
  if (!ManifestSigning::signFile(options.manifest, options.key, password, comment, error,
                                 options.legacy)) {
    std::cerr << "fernwatch-publish sign: " << error << std::endl;
    return 1;
  }
  std::cout << "Signed: " << options.manifest << ".minisig" << std::endl;
  return 0;
}

PublishCommand signCommand("sign", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("sign", "Sign a manifest with a minisign secret key");
  cmd->footer(
      "Writes MANIFEST.minisig (minisign's format; `minisign -Vm MANIFEST -P KEY` checks it).\n"
      "The password of an encrypted key is taken from the environment variable\n"
      "FERNWATCH_KEY_PASSWORD, else from the first line of --password-file, else asked\n"
      "for on the terminal.");
  // Shared with the callback, because parsing fills the fields after this lambda has returned.
  auto options = std::make_shared<SignOptions>();
  cmd->add_option("MANIFEST", options->manifest, "The file to sign")->required();
  cmd->add_option("--key", options->key, "The secret key file (fernwatch.key)")->required();
  cmd->add_option("--password-file", options->passwordFile,
                  "Read the key's password from this file's first line");
  cmd->add_option("--trusted-comment", options->trustedComment,
                  "The signed comment (default: timestamp and file name)");
  cmd->add_flag("--legacy", options->legacy,
                "Sign the raw bytes (minisign -l) instead of their BLAKE2b-512 digest");
  cmd->callback([options] { throw CLI::RuntimeError(sign(*options)); });
});

}  // namespace
