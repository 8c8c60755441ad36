// fernwatch-publish keygen DIR [--unencrypted]: writes a new minisign key
// pair, DIR/fernwatch.pub and DIR/fernwatch.key.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "ManifestSigning.h"
#include "PasswordPrompt.h"
#include "PublishCommands.h"

namespace {

// Makes a minisign key pair from the command line. The registration fills one shared options
// object, and the callback hands it to keygen, which prepares the folder, settles the password and
// leaves the key files to ManifestSigning::generateKeyPair. Each of these steps can end the
// command with 1 after its cause went to standard error, so the key pair is attempted only when
// the folder exists and the password is decided.
struct KeygenOptions {
  std::string dir;
  bool unencrypted = false;
  std::string passwordFile;
};

// Accepts two equal, non-empty answers: "abc" then "abd" is refused as differing, while two empty
// answers pass that comparison and are refused by the check after it. On false the cause is
// already printed, so the caller just returns.
bool askNewPassword(std::string& password) {
  std::string again;
  if (!PasswordPrompt::ask("Password for the new key: ", password) ||
      !PasswordPrompt::ask("Password (again): ", again)) {
    std::cerr << "fernwatch-publish keygen: no terminal to ask for a password on "
                 "(use --password-file, or --unencrypted for a CI key)"
              << std::endl;
    return false;
  }
  if (password != again) {
    std::cerr << "fernwatch-publish keygen: the passwords differ" << std::endl;
    return false;
  }
  if (password.empty()) {
    std::cerr << "fernwatch-publish keygen: an empty password; use --unencrypted for a key "
                 "without one"
              << std::endl;
    return false;
  }
  return true;
}

int keygen(const KeygenOptions& options) {
  std::error_code failed;
  // A folder that already exists is no error here and leaves failed clear.
  std::filesystem::create_directories(options.dir, failed);
  if (failed) {
    std::cerr << "fernwatch-publish keygen: cannot make " << options.dir << ": " << failed.message()
              << std::endl;
    return 1;
  }
  std::string password;
  // --unencrypted wins over --password-file: the file is then not even opened, and password stays
  // empty.
  if (!options.unencrypted) {
    if (!options.passwordFile.empty()) {
      if (!PasswordPrompt::readFile(options.passwordFile, password)) {
        std::cerr << "fernwatch-publish keygen: cannot read " << options.passwordFile << std::endl;
        return 1;
      }
    } else if (!askNewPassword(password)) {
      return 1;
    }
  }
  std::string error;
  if (!ManifestSigning::generateKeyPair(options.dir, !options.unencrypted, password, error)) {
    std::cerr << "fernwatch-publish keygen: " << error << std::endl;
    return 1;
  }
  std::cout << "Public key: " << options.dir << "/fernwatch.pub" << std::endl
            << "Secret key: " << options.dir << "/fernwatch.key" << std::endl;
  return 0;
}

PublishCommand keygenCommand("keygen", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("keygen", "Make a minisign key pair for signing manifests");
  cmd->footer(
      "Makes DIR when needed and writes DIR/fernwatch.pub (give its second line to "
      "FERNWATCH_TRUSTED_KEYS) and\n"
      "DIR/fernwatch.key. The secret key is encrypted with a password asked for twice on\n"
      "the terminal, or read from the first line of --password-file; --unencrypted\n"
      "writes it without one (for a CI key kept in a secret store). Existing key files\n"
      "are never overwritten.");
  // CLI11 writes into these fields while parsing, after this lambda has returned; the callback's
  // copy of the pointer keeps them alive until then.
  auto options = std::make_shared<KeygenOptions>();
  cmd->add_option("DIR", options->dir, "The folder for the two key files")->required();
  cmd->add_flag("--unencrypted", options->unencrypted, "Write the secret key without a password");
  cmd->add_option("--password-file", options->passwordFile,
                  "Read the password from this file's first line instead of the terminal");
  cmd->callback([options] { throw CLI::RuntimeError(keygen(*options)); });
});

}  // namespace
